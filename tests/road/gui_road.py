#!/usr/bin/env python3
"""The client as a user meets it: its own Xvfb with openbox, driven by xdotool.

1. Start-up with the server down: the failure message is the top window, on the screen and
   not covered by the wait overlay, for a while after it appeared.
2. The server starts; 连接服务器 (Alt+O), then the login by keys (Down, Enter, the password, Enter).
3. 系统字典 → 材质列表: one row clicked (the third) is shown selected alone; 删除 → 是 removes
   exactly that row from the server's database.
4. 颜色列表: row 4's box ticked with the mouse beside row 1 (the load's), both shown ticked; 修改
   opens the editor on row 4, the focused one (an X typed after its name and 保存退出 change exactly
   that row on the server).
5. 产品目录: row 1's box (ticked by the load) unticked, the boxes of rows 2 and 3 ticked with the
   mouse; 手工打印 → the style: one print job to a private CUPS queue whose pages decode to exactly
   the barcodes of those two products, and the server counts a print for those two alone.
6. 系统 → 退出系统 → 是: the process ends with status 0 within 5 s.

Every wait is a poll with a generous limit (a loaded 2-core machine); whatever the script
started is killed on every way out, and its children die with it if it is killed itself.
"""
import argparse
import ctypes
import glob
import os
import re
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

TOOLS = {"Xvfb": "xvfb", "openbox": "openbox", "xdotool": "xdotool", "xprop": "x11-utils",
         "xwininfo": "x11-utils", "import": "imagemagick", "cupsd": "cups", "lpadmin": "cups-client",
         "pdftoppm": "poppler-utils", "zbarimg": "zbar-tools"}
WAIT = 90.0        # a window that follows a key or a click
START_WAIT = 120.0  # the first window of a process on a loaded machine
EXIT_LIMIT = 5.0
TOTAL_LIMIT = 420.0  # the whole road; CTest's own limit is above it, so this one reports
ADMIN_PASSWORD = "road-admin"

# Places inside the windows, from their top-left corner (the client area).
MAIN_DICTIONARY = (40, 70)   # 系统字典, the first command of the first ribbon tab
MAIN_SYSTEM_MENU = (30, 14)  # the 系统 menu button
DICT_DELETE = (465, 18)      # 删除 in the dictionary's top bar
DICT_EDIT = (379, 18)        # 修改
DICT_COLOURS = (30, 117)     # 颜色列表 in the dictionary picker
DICT_BOX_X = 160             # the row boxes of the indicator column
DICT_ROWS_Y = (76, 102, 128, 154)  # centres of the first four grid rows
DICT_CELLS_X = (215, 420)     # the 名称 and 助记码 columns
DICT_TEXTURES = ["纯棉", "涤纶", "真皮"]  # the demo set's 材质 rows, in grid order
DICT_COLOUR_ROW4 = "黑色"  # the demo set's 颜色 rows in grid order: 白色 (the default), 红色, 蓝色, 黑色
EDIT_CAPTION = (20, 20, 80, 32)  # in the colour editor: the caption 颜色： above the name
EDIT_NAME = (22, 44, 236, 62)    # and the start of the name field
MAIN_CATALOGUE = (537, 70)   # 产品目录 on the first ribbon tab
CAT_PRINT = (1108, 171)      # 手工打印 in the catalogue's top bar
CAT_BOX_X = 226              # the row boxes of the catalogue's indicator column
CAT_ROWS_Y = (231, 257, 283, 309)  # centres of its first four rows
CAT_CELLS_X = (700, 930)     # its 规格型号 and 条码 columns
CAT_CODES = ["SP0001", "SP0002", "SP0003", "SP0004"]  # the demo set's first products, in grid order
PRINT_QUEUE = "VRN_ROAD"
PRINT_STYLE = "路测标签"     # a product-label style on the sample template, printed as one job


class Failure(Exception):
    pass


class OutOfTime(Exception):  # not a Failure: no retry loop may swallow it
    pass


def _die_with_parent():
    # A killed test must not leave its X server, window manager, server or client behind.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setpgrp()


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM with 8-bit samples."""
    if not data.startswith(b"P6"):
        raise Failure("the screen grab is not a PPM picture")
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    w, h, maxval = fields
    if maxval != 255:
        raise Failure("the screen grab does not have 8-bit samples")
    return w, h, data[pos + 1:pos + 1 + 3 * w * h]


def count_pixels(img, rect, test):
    w, h, px = img
    x0, y0, x1, y1 = max(0, rect[0]), max(0, rect[1]), min(w, rect[2]), min(h, rect[3])
    n = 0
    for y in range(y0, y1):
        row = px[3 * (y * w + x0):3 * (y * w + x1)]
        for i in range(0, len(row), 3):
            if test(row[i], row[i + 1], row[i + 2]):
                n += 1
    return n, max(0, x1 - x0) * max(0, y1 - y0)


def saturated(r, g, b):  # a selection colour, never the white, grey or pale rows
    return max(r, g, b) - min(r, g, b) > 100


def dark(r, g, b):  # text
    return r + g + b < 240


class Road:
    def __init__(self, bindir, artifacts):
        self.bindir = bindir
        self.artifacts = artifacts
        self.tmp = tempfile.mkdtemp(prefix="vrn-road-")
        self.procs = []
        self.env = None
        self.client = None
        self.client_log = os.path.join(self.tmp, "client.log")
        self.cups = None
        self.cups_env = None

    # ---- processes -------------------------------------------------------------------------
    def spawn(self, name, argv, env=None, log=None, pass_fds=()):
        out = open(log or os.path.join(self.tmp, name + ".log"), "wb")
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             env=env or self.env or os.environ, pass_fds=pass_fds,
                             preexec_fn=_die_with_parent, cwd=self.tmp)
        out.close()
        self.procs.append((name, p))
        return p

    def stop_all(self):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)

    def wait_for(self, what, cond, timeout=WAIT, interval=0.1):
        deadline = time.monotonic() + timeout
        while True:
            if self.client is not None and self.client.poll() is not None:
                raise Failure("the client ended (status %s) while waiting for %s" % (self.client.returncode, what))
            v = cond()
            if v:
                return v
            if time.monotonic() > deadline:
                raise Failure("gave up after %.0f s waiting for %s" % (timeout, what))
            time.sleep(interval)

    # ---- the X display ---------------------------------------------------------------------
    def start_display(self):
        r, w = os.pipe()
        xvfb = self.spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-noreset"], env=os.environ, pass_fds=(w,))
        os.close(w)
        got, deadline = b"", time.monotonic() + START_WAIT
        while not got.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                raise Failure("Xvfb gave no display number within %.0f s" % START_WAIT)
            chunk = os.read(r, 32)
            if not chunk:
                raise Failure("Xvfb ended before it gave a display number (status %s)" % xvfb.poll())
            got += chunk
        os.close(r)
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=":" + got.decode().strip(), XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
        self.env.pop("XAUTHORITY", None)
        self.spawn("openbox", ["openbox", "--sm-disable"])
        self.wait_for("openbox to manage the display",
                      lambda: "window id #" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), START_WAIT)

    def x(self, *argv, binary=False, timeout=60):
        try:
            r = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not return within %d s" % (argv[0], timeout))
        return r.stdout if binary else r.stdout.decode("utf-8", "replace")

    def root_list(self, prop):
        m = re.search(r"window id # (.*)", self.x("xprop", "-root", prop))
        return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", m.group(1))] if m else []

    def stacking(self):  # managed windows, bottom first
        return self.root_list("_NET_CLIENT_LIST_STACKING")

    def active(self):
        ids = self.root_list("_NET_ACTIVE_WINDOW")
        return ids[0] if ids else 0

    def name(self, wid):
        return self.x("xdotool", "getwindowname", str(wid)).rstrip("\n")

    def screen(self):
        return self.info(None)

    def info(self, wid):
        text = self.x("xwininfo", *(("-id", hex(wid)) if wid else ("-root",)))

        def num(label):
            m = re.search(label + r":\s+(-?\d+)", text)
            return int(m.group(1)) if m else 0
        return {"x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"),
                "w": num("Width"), "h": num("Height"), "viewable": "IsViewable" in text,
                "override": "Override Redirect State: yes" in text}

    def windows_text(self):
        return ", ".join("%s %r" % (hex(w), self.name(w)) for w in self.stacking()) or "none"

    def find(self, name):
        for w in self.stacking():
            if self.name(w) == name:
                return w
        return None

    def wait_window(self, name, timeout=WAIT):
        return self.wait_for("the window %r" % name, lambda: self.find(name), timeout)

    def wait_gone(self, wid, what):
        self.wait_for(what, lambda: wid not in self.stacking())

    def wait_active(self, wid, what):
        self.wait_for("%s to get the keyboard" % what, lambda: self.active() == wid)

    def until(self, what, act, done, every=10.0):
        """act, and again every so often until done: a window drops the clicks and keys that come while
        its work runs (it is disabled then), and from outside it looks the same. Only for an act that
        changes nothing more once it has taken effect."""
        deadline = time.monotonic() + WAIT
        while True:
            act()
            try:
                return self.wait_for(what, done, min(every, max(0.1, deadline - time.monotonic())), 0.3)
            except Failure:
                if time.monotonic() >= deadline or (self.client is not None and self.client.poll() is not None):
                    raise

    def key_at(self, wid, *keys):
        """Keys for that window, sent only while it has the keyboard and nothing (its wait overlay) covers it.
        (Not xdotool's --window: its synthetic Esc to a dialog closed the main window's child as well.)"""
        if self.active() == wid and not self.covering(wid):
            self.key(*keys)

    def popup(self, least=(50, 50)):
        """A shown pop-up (pick list, menu): an override-redirect window larger than a marker."""
        for line in self.x("xwininfo", "-root", "-children").splitlines():
            m = re.match(r"\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]", line)
            if m and int(m.group(2)) > least[0] and int(m.group(3)) > least[1]:
                wid = int(m.group(1), 16)
                i = self.info(wid)
                if i["viewable"] and i["override"]:
                    return wid
        return None

    def grab(self, wid):
        return read_ppm(self.x("import", "-window", hex(wid), "-depth", "8", "ppm:-", binary=True))

    def key(self, *keys):
        self.x("xdotool", "key", *keys)

    def click(self, wid, pos):
        self.x("xdotool", "mousemove", "--window", str(wid), str(pos[0]), str(pos[1]), "click", "1")

    def frame_of(self, wid):
        """The root child that holds the window (openbox's frame)."""
        while True:
            m = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?", self.x("xwininfo", "-tree", "-id", hex(wid)))
            if not m:
                raise Failure("the window %s has gone" % hex(wid))
            if m.group(2):
                return wid
            wid = int(m.group(1), 16)

    def covering(self, wid):
        """Shown windows stacked above the window that overlap it."""
        me, frame, above = self.info(wid), self.frame_of(wid), []
        for line in self.x("xwininfo", "-root", "-children").splitlines():  # top first
            m = re.match(r"\s+(0x[0-9a-f]+) ", line)
            if not m:
                continue
            other = int(m.group(1), 16)
            if other == frame:
                return above
            o = self.info(other)
            if o["viewable"] and o["w"] > 1 and o["h"] > 1 and o["x"] < me["x"] + me["w"] and me["x"] < o["x"] + o["w"] \
                    and o["y"] < me["y"] + me["h"] and me["y"] < o["y"] + o["h"]:
                above.append("%s %r" % (hex(other), self.name(other)))
        raise Failure("the frame of %s is not among the root's windows" % hex(wid))

    # ---- the stand-in server ------------------------------------------------------------------
    def start_server(self, port):
        data = os.path.join(self.tmp, "data")
        os.mkdir(data)
        self.db = os.path.join(data, "account_1.db")
        srv = self.spawn("server", [os.path.join(self.bindir, "vrnsrv"), "--port", str(port), "--data", data,
                                    "--admin-password", ADMIN_PASSWORD], env=os.environ)
        body = b'{"loginflag":"0","cltpwd":""}'
        url = "http://127.0.0.1:%d/VRNSrv/10.2/TServerMethods1/AA_LinkSrv/" % port

        def answers():
            if srv.poll() is not None:
                raise Failure("the stand-in server ended (status %s) before it answered" % srv.returncode)
            try:
                with urllib.request.urlopen(urllib.request.Request(url, data=body), timeout=10) as r:
                    return r.status == 200
            except OSError:
                return False
        self.wait_for("the stand-in server to answer", answers, START_WAIT, 0.2)

    def names(self, table, key):
        c = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=10)
        try:
            return [r[0] for r in c.execute("select name from %s order by %s" % (table, key))]
        finally:
            c.close()

    def textures(self):
        return self.names("aa_texture", "textureid")

    def products(self, codes):
        c = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, timeout=10)
        try:
            return {r[0]: (r[1], r[2]) for r in c.execute(
                "select tablecode, barcode, printqty from aa_goods where tablecode in (%s)" % ",".join("?" * len(codes)),
                codes)}
        finally:
            c.close()

    def set_account_setting(self, key, value):
        c = sqlite3.connect(self.db, timeout=10)
        c.execute("update xt_accountset set cfgvalues=? where cfgkey=?", (value, key))
        c.commit()
        c.close()

    # ---- a private print queue ---------------------------------------------------------------
    def start_cups(self):
        """cupsd with its configuration, spool and socket in a folder of its own (CUPS_SERVER points
        the client to it, the machine's printers stay untouched) and one raw queue that keeps every
        job's document in the spool. Needs root: cupsd runs its jobs as user lp."""
        if os.geteuid() != 0:
            raise Failure("a private cupsd needs root (it runs its jobs as user lp)")
        t = tempfile.mkdtemp(prefix="vrn-road-cups-")
        self.cups = t
        os.chmod(t, 0o755)
        for d in ("etc", "spool/tmp", "cache", "state", "log", "run"):
            os.makedirs(os.path.join(t, d))
        for d in ("spool", "spool/tmp", "cache", "state"):
            shutil.chown(os.path.join(t, d), group="lp")
            os.chmod(os.path.join(t, d), 0o775)
        sock = os.path.join(t, "run", "cups.sock")
        with open(os.path.join(t, "etc", "cupsd.conf"), "w") as f:
            f.write("Listen %s\nBrowsing Off\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
                    "PreserveJobFiles Yes\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n" % sock)
        with open(os.path.join(t, "etc", "cups-files.conf"), "w") as f:
            f.write("ServerRoot {0}/etc\nRequestRoot {0}/spool\nTempDir {0}/spool/tmp\nCacheDir {0}/cache\n"
                    "StateDir {0}/state\nErrorLog {0}/log/error_log\nAccessLog {0}/log/access_log\n"
                    "PageLog {0}/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n".format(t))
        self.spawn("cupsd", ["cupsd", "-f", "-c", os.path.join(t, "etc", "cupsd.conf"),
                             "-s", os.path.join(t, "etc", "cups-files.conf")], env=os.environ)
        self.cups_env = dict(os.environ, CUPS_SERVER=sock)
        self.wait_for("the private cupsd to answer", lambda: "is running" in self.lp("lpstat", "-r")[1], START_WAIT, 0.1)
        # A raw queue on /dev/null: the job's document (the client's PDF) stays in the spool as it came.
        for argv in (("lpadmin", "-p", PRINT_QUEUE, "-v", "file:///dev/null", "-E"), ("lpadmin", "-d", PRINT_QUEUE)):
            code, out = self.lp(*argv)
            if code != 0:
                raise Failure("%s failed: %s" % (" ".join(argv), out))

    def lp(self, *argv):
        r = subprocess.run(argv, env=self.cups_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return r.returncode, r.stdout.decode("utf-8", "replace")

    def print_jobs(self, which):
        """The numbers of the private queue's jobs, "completed" (ended) or "all" (sent)."""
        code, out = self.lp("lpstat", "-W", which, "-o", PRINT_QUEUE)
        return sorted(int(n) for n in re.findall(r"^%s-(\d+)\s" % PRINT_QUEUE, out, re.M)) if code == 0 else []

    def job_document(self, job):
        """The document of a job as the client sent it; whole once the job has ended (cupsd wrote it as it came)."""
        return os.path.join(self.cups, "spool", "d%05d-001" % job)

    def decode_pdf(self, pdf):
        """The barcodes on each page of a PDF, read at 300 dpi."""
        out = tempfile.mkdtemp(prefix="pages-", dir=self.tmp)
        subprocess.run(["pdftoppm", "-r", "300", "-png", pdf, os.path.join(out, "p")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        codes = []
        for page in sorted(glob.glob(os.path.join(out, "p-*.png"))):
            r = subprocess.run(["zbarimg", "-q", "--nodbus", page], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               timeout=120)
            codes.append(r.stdout.decode().strip())
        return codes

    # ---- the client -----------------------------------------------------------------------
    def prepare_appdir(self, port):
        appdir = os.path.join(self.tmp, "client")
        os.mkdir(appdir)
        for f in ("cltconcfg.db", "cltgridcfg.db", "cltprintcfg.db"):
            shutil.copy(os.path.join(self.bindir, f), appdir)
        c = sqlite3.connect(os.path.join(appdir, "cltconcfg.db"))
        c.execute("update srvcfg set srvflag=0, srvname='127.0.0.1', srvport=?", (port,))
        c.commit()
        c.close()
        # A product-label style (class 0, type 0: one job for all chosen products) on the sample
        # template, which prints to the default printer: the private queue.
        os.mkdir(os.path.join(appdir, "Print"))
        shutil.copy(os.path.join(self.bindir, "Print_bak", "Sample_barcode.fr3"), os.path.join(appdir, "Print", "road.fr3"))
        c = sqlite3.connect(os.path.join(appdir, "cltprintcfg.db"))
        c.execute("insert into printcfg(stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty,"
                  " defaultstyle, remark) values (?, '产品标签', '', 'road.fr3', 1, 0, 0, 1, 1, '')", (PRINT_STYLE,))
        c.commit()
        c.close()
        return appdir

    def failure_report(self, why):
        lines = ["FAILED: " + why]
        try:
            names = ("%s %r" % (hex(w), self.x("xdotool", "getwindowname", str(w), timeout=5).rstrip("\n"))
                     for w in self.root_list("_NET_CLIENT_LIST_STACKING"))
            lines.append("windows (bottom first): " + (", ".join(names) or "none"))
            shot = os.path.join(self.artifacts, "gui_road-failure.png")
            self.x("import", "-window", "root", shot, timeout=20)
            if os.path.exists(shot):
                lines.append("screen: " + shot)
        except Exception as e:  # the display may be the thing that failed
            lines.append("no screen grab: %s" % e)
        if os.path.exists(self.client_log):
            with open(self.client_log, "rb") as f:
                tail = f.read()[-3000:].decode("utf-8", "replace")
            lines.append("client output (end):\n" + (tail or "(none)"))
        return "\n".join(lines)


def reserve_port():
    """A loopback port for the server, held bound (not listening) until the server takes it: the client's
    connections to it are refused, as by a server that is down, and meanwhile the system gives it to no
    other program (a test beside this one starting its own server, or a connection's own end)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s


def run(road):
    road.start_display()
    road.start_cups()
    held = reserve_port()
    port = held.getsockname()[1]
    appdir = road.prepare_appdir(port)
    road.client = road.spawn("client", [os.path.join(road.bindir, "vrnclt"), "--appdir", appdir], log=road.client_log,
                             env=dict(road.env, CUPS_SERVER=road.cups_env["CUPS_SERVER"]))

    # 1. No server: the failure message stays the top window, on the screen, uncovered.
    msg = road.wait_window("提示", START_WAIT)
    screen = road.screen()
    for _ in range(6):  # the overlay would come back within a moment if it only stepped aside once
        top = road.stacking()[-1:]
        if top != [msg]:
            raise Failure("the failure message is not the top window: %s" % road.windows_text())
        over = road.covering(msg)
        if over:
            raise Failure("the failure message is covered by %s" % ", ".join(over))
        i = road.info(msg)
        if not i["viewable"] or i["x"] < 0 or i["y"] < 0 or i["x"] + i["w"] > screen["w"] or i["y"] + i["h"] > screen["h"]:
            raise Failure("the failure message is not wholly on the screen: %s" % i)
        time.sleep(0.25)
    road.wait_active(msg, "the failure message")
    road.key("Return")
    road.wait_gone(msg, "the failure message to close on Enter")

    # 2. The server comes up; connect, then log in by keys.
    held.close()  # the server binds it next
    road.start_server(port)
    road.set_account_setting("printpreview", "0")  # labels straight to the printer, no preview
    concfg = road.wait_window("服务器配置")
    road.wait_active(concfg, "the connection dialog")
    # The dialog takes keys again once its connection road has ended; a press while it runs is
    # ignored (and a press while it connects is refused), so press again until the login shows,
    # but only at the connection dialog: a press that came after it had gone would reach the
    # login dialog's 登陆(&O) as it comes, on a slow machine more than 5 s after the first press.
    login = None
    deadline = time.monotonic() + WAIT
    while not login:
        if time.monotonic() > deadline:
            raise Failure("Alt+O in the connection dialog never led to the login dialog")
        if road.find("提示"):
            raise Failure("connecting to the running server failed")
        if road.find("服务器配置") == concfg:
            road.key_at(concfg, "alt+o")
        try:
            login = road.wait_for("the login dialog", lambda: road.find("系统登陆"), 5)
        except Failure:
            pass
    road.wait_active(login, "the login dialog")

    def pick_first_row(what):
        road.key("Down")
        pop = road.wait_for("the %s pick list" % what, road.popup)
        # The list is filled by a worker; its first row is selected once the rows are in.
        road.wait_for("the %s pick list's rows" % what,
                      lambda: count_pixels(road.grab(pop), (0, 0, 10000, 10000), saturated)[0] > 3000, WAIT, 0.3)
        road.key("Return")
        road.wait_for("the %s pick list to close" % what, lambda: road.popup() is None)

    pick_first_row("account set")      # 演示账套
    road.key("Return")                 # on to 操作员
    pick_first_row("operator")         # 001 管理员
    road.key("Return")                 # on to 密码
    road.x("xdotool", "type", "--delay", "30", ADMIN_PASSWORD)
    road.key("Return")                 # logs in
    main = road.wait_for("the main window after the login",
                         lambda: next((w for w in road.stacking() if road.name(w).startswith("Varnel")
                                       and road.info(w)["w"] > 800), None))
    road.wait_gone(login, "the login dialog to close")
    road.wait_for("the main window alone and active (no overlay)",
                  lambda: road.stacking() == [main] and road.active() == main)

    # 3. One clicked dictionary row is deleted, and only that row.
    if road.textures() != DICT_TEXTURES:
        raise Failure("the demo set's 材质 rows are %s, not %s" % (road.textures(), DICT_TEXTURES))
    road.click(main, MAIN_DICTIONARY)
    dic = road.wait_window("系统字典")
    road.wait_active(dic, "the dictionary")

    def row_strip(img, row, test):
        y = DICT_ROWS_Y[row]
        n, total = count_pixels(img, (DICT_CELLS_X[0], y - 9, DICT_CELLS_X[1], y + 9), test)
        return n / total

    road.wait_for("the dictionary's three rows",
                  lambda: all(row_strip(road.grab(dic), r, dark) > 0.01 for r in range(3)), WAIT, 0.3)
    road.click(dic, (DICT_CELLS_X[0] + 14, DICT_ROWS_Y[2]))

    def third_alone():
        img = road.grab(dic)
        return row_strip(img, 2, saturated) > 0.5 and all(row_strip(img, r, saturated) < 0.2 for r in (0, 1))
    road.wait_for("the clicked third row to be shown selected alone", third_alone, WAIT, 0.3)
    road.click(dic, DICT_DELETE)
    ask = road.wait_window("询问")
    road.wait_active(ask, "the delete question")
    road.key("alt+y")
    road.wait_gone(ask, "the delete question to close on 是")
    road.wait_for("the clicked row to leave the server", lambda: DICT_TEXTURES[2] not in road.textures())
    left = road.textures()
    if left != DICT_TEXTURES[:2]:
        raise Failure("after deleting %s the server holds %s" % (DICT_TEXTURES[2], left))
    road.wait_active(dic, "the dictionary after the delete")

    # 4. The box of row 4 ticked with the mouse: 修改 opens row 4, and its save changes that row alone.
    colours = road.names("aa_color", "colorid")
    if DICT_COLOUR_ROW4 not in colours:
        raise Failure("the demo set's 颜色 rows are %s, without %s" % (colours, DICT_COLOUR_ROW4))
    # The dictionary may still be ending the delete when the server has it done.
    road.until("the dictionary's four 颜色 rows", lambda: road.click(dic, DICT_COLOURS),
               lambda: all(row_strip(road.grab(dic), r, dark) > 0.01 for r in range(4)))
    road.click(dic, (DICT_BOX_X, DICT_ROWS_Y[3]))

    def first_and_fourth():
        img = road.grab(dic)
        return all(row_strip(img, r, saturated) > 0.5 for r in (0, 3)) and \
            all(row_strip(img, r, saturated) < 0.2 for r in (1, 2))
    road.wait_for("the ticked fourth row shown selected beside the load's first", first_and_fourth, WAIT, 0.3)
    road.click(dic, DICT_EDIT)
    editor = road.wait_window("颜色")
    road.wait_active(editor, "the colour editor")

    def editor_ready():  # its record loaded and the editor enabled: its caption and the name in black
        img = road.grab(editor)
        return count_pixels(img, EDIT_CAPTION, dark)[0] > 25 and count_pixels(img, EDIT_NAME, dark)[0] > 25
    # It opens disabled behind its overlay while it loads the record: a key typed then would be lost.
    road.wait_for("the colour editor to show its record", editor_ready, WAIT, 0.3)
    road.x("xdotool", "type", "--delay", "30", "X")  # after the name: the editor puts the caret there
    road.key("alt+a")                                   # 保存退出
    road.wait_gone(editor, "the colour editor to close after 保存退出")
    want = [n + "X" if n == DICT_COLOUR_ROW4 else n for n in colours]
    road.wait_for("the edited row on the server", lambda: road.names("aa_color", "colorid") == want)
    road.wait_active(dic, "the dictionary after the edit")
    # The dictionary may still be reloading after the save: Esc again until it has closed.
    road.until("the dictionary to close on Esc", lambda: road.key_at(dic, "Escape"), lambda: dic not in road.stacking())

    # 5. Two products ticked by their boxes in 产品目录, and 手工打印 prints exactly their labels.
    road.wait_active(main, "the main window")
    before = road.products(CAT_CODES)
    if len(before) != len(CAT_CODES) or any(qty for _, qty in before.values()):
        raise Failure("the demo set's first products are not %s, all unprinted: %s" % (CAT_CODES, before))
    road.click(main, MAIN_CATALOGUE)

    def cat_strip(img, row, test):
        y = CAT_ROWS_Y[row]
        n, total = count_pixels(img, (CAT_CELLS_X[0], y - 9, CAT_CELLS_X[1], y + 9), test)
        return n / total

    def ticked_rows(want):
        img = road.grab(main)
        return all((cat_strip(img, r, saturated) > 0.5) == (r in want) for r in range(len(CAT_CODES))) and \
            all(cat_strip(img, r, dark) > 0.01 for r in range(len(CAT_CODES)))
    road.wait_for("the catalogue's rows, the first ticked by the load", lambda: ticked_rows({0}), WAIT, 0.3)
    road.click(main, (CAT_BOX_X, CAT_ROWS_Y[0]))
    road.wait_for("row 1 unticked by its box", lambda: ticked_rows(set()), WAIT, 0.3)
    road.click(main, (CAT_BOX_X, CAT_ROWS_Y[1]))
    road.wait_for("row 2 ticked by its box", lambda: ticked_rows({1}), WAIT, 0.3)
    road.click(main, (CAT_BOX_X, CAT_ROWS_Y[2]))
    road.wait_for("row 3 ticked by its box beside row 2", lambda: ticked_rows({1, 2}), WAIT, 0.3)
    road.click(main, CAT_PRINT)
    one_line = (80, 16)  # a menu of one style is a single line high
    road.wait_for("the 手工打印 menu of styles", lambda: road.popup(one_line))
    road.key("Down", "Return")  # its only style
    road.wait_for("the menu to close", lambda: road.popup(one_line) is None)
    # Its document is read once the job has ended: until then cupsd may still be writing it.
    jobs = road.wait_for("a print job to end in the private queue", lambda: road.print_jobs("completed"))
    if road.find("提示"):
        raise Failure("手工打印 showed a message instead of printing quietly: %s" % road.windows_text())
    want = sorted("EAN-13:" + before[code][0] for code in CAT_CODES[1:3])
    got = road.decode_pdf(road.job_document(jobs[0]))
    if sorted(got) != want:
        raise Failure("the job's pages decode to %s, not the two ticked products' %s" % (got, want))
    after = road.products(CAT_CODES)
    counted = [code for code in CAT_CODES if after[code][1]]
    if counted != CAT_CODES[1:3]:
        raise Failure("the server counted a print for %s, not for %s" % (counted, CAT_CODES[1:3]))
    print("手工打印 of the two ticked products: one job, %s" % ", ".join(got))

    # 6. 系统 → 退出系统 → 是 ends the process.
    road.wait_active(main, "the main window")
    road.click(main, MAIN_SYSTEM_MENU)
    road.wait_for("the 系统 menu", road.popup)
    road.key("Up", "Return")  # the menu's last command: 退出系统
    ask = road.wait_window("询问")
    road.wait_active(ask, "the exit question")
    road.key("alt+y")
    t0 = time.monotonic()
    client, road.client = road.client, None
    try:
        status = client.wait(30)
    except subprocess.TimeoutExpired:
        raise Failure("the client still runs 30 s after 是 to 是否确定退出系统？")
    took = time.monotonic() - t0
    if status != 0:
        raise Failure("the client ended with status %d after 是" % status)
    if took > EXIT_LIMIT:
        raise Failure("the client took %.1f s to end after 是 (at most %.0f s)" % (took, EXIT_LIMIT))
    print("the client ended with 0, %.2f s after 是" % took)
    # Whatever the client would have sent is sent once it has ended.
    jobs = road.print_jobs("all")
    if len(jobs) != 1:
        raise Failure("手工打印 of two products of a one-job style made %d jobs" % len(jobs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the folder with vrnclt, vrnsrv and the client's stores")
    ap.add_argument("--artifacts", default=os.getcwd(), help="where a failure leaves its screen grab")
    args = ap.parse_args()
    missing = sorted({pkg for tool, pkg in TOOLS.items() if not shutil.which(tool)})
    if missing:
        print("FAILED: this test needs the Debian packages %s (scripts/setup installs them)" % " ".join(missing))
        return 1
    for f in ("vrnclt", "vrnsrv", "cltconcfg.db"):
        if not os.path.exists(os.path.join(args.bin, f)):
            print("FAILED: %s is not built in %s" % (f, args.bin))
            return 1
    road = Road(os.path.abspath(args.bin), os.path.abspath(args.artifacts))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAILED: stopped from outside"))

    def too_long(*_):
        raise OutOfTime("the whole road took more than %.0f s" % TOTAL_LIMIT)
    signal.signal(signal.SIGALRM, too_long)
    signal.setitimer(signal.ITIMER_REAL, TOTAL_LIMIT)
    ok = False
    try:
        run(road)
        ok = True
    except (Failure, OutOfTime) as e:
        signal.setitimer(signal.ITIMER_REAL, 30)  # the report asks the display, which may be what hangs
        print(road.failure_report(str(e)))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        road.stop_all()
        for kept in filter(None, (road.tmp, road.cups)):
            if ok:
                shutil.rmtree(kept, ignore_errors=True)
            else:
                print("kept: " + kept)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

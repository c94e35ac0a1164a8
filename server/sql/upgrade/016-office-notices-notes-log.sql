-- Internal notices, the notepad and the operation log.

CREATE TABLE IF NOT EXISTS oa_callboard (
  callboardid integer PRIMARY KEY AUTOINCREMENT,
  title       nvarchar(50) NOT NULL,
  content     ntext,
  opdate      datetime,
  opid        integer,
  startdate   datetime,
  enddate     datetime,
  viewcnt     integer DEFAULT 0,
  updatetime  datetime,
  updateopid  integer
);
CREATE VIEW IF NOT EXISTS v_oa_callboard AS
SELECT c.*, a.name AS by_op, u.name AS by_updateop
FROM oa_callboard c
LEFT JOIN aa_staff a ON a.staffid = c.opid
LEFT JOIN aa_staff u ON u.staffid = c.updateopid;

-- flag 1: shared with every operator; 0: seen by its author alone. The view shows
-- each operator his own notes and the shared ones, whatever a query asks for;
-- the table itself is read only through the view (srv_viewonly).
CREATE TABLE IF NOT EXISTS oa_note (
  noteid     integer PRIMARY KEY AUTOINCREMENT,
  title      nvarchar(50) NOT NULL,
  content    ntext,
  opdate     datetime,
  opid       integer,
  flag       integer DEFAULT 0,
  updatetime datetime,
  updateopid integer
);
CREATE VIEW IF NOT EXISTS v_oa_note AS
SELECT n.*, a.name AS by_op, u.name AS by_updateop
FROM oa_note n
LEFT JOIN aa_staff a ON a.staffid = n.opid
LEFT JOIN aa_staff u ON u.staffid = n.updateopid
WHERE n.opid = vrn_opid() OR n.flag = 1;

CREATE TABLE IF NOT EXISTS srv_viewonly (
  tablename nvarchar(50) PRIMARY KEY,
  viewname  nvarchar(50) NOT NULL
);
INSERT OR REPLACE INTO srv_viewonly (tablename, viewname) VALUES ('oa_note', 'v_oa_note');

-- Written by the server for the changes it makes; loginflag 0 desktop, 1 mobile;
-- logflag the kind of record (1 products).
CREATE TABLE IF NOT EXISTS xt_log (
  logid     integer PRIMARY KEY AUTOINCREMENT,
  loginflag integer DEFAULT 0,
  opid      integer,
  opdate    datetime,
  billcode  nvarchar(100),
  opcontent nvarchar(400),
  billid    integer,
  logflag   integer DEFAULT 0
);
CREATE INDEX IF NOT EXISTS xt_log_bill ON xt_log (billid, logflag);
CREATE VIEW IF NOT EXISTS v_xt_log AS
SELECT l.*, s.name AS by_op, s.tablecode AS by_opcode
FROM xt_log l
LEFT JOIN aa_staff s ON s.staffid = l.opid;

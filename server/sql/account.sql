-- Schema of one account set. Declared types follow the client's column types:
-- integer ids, decimal(18,4) numbers, nvarchar texts, date, datetime, bit flags, blob.
-- Tables whose names start with srv_ are the server's own and never reach a client.

CREATE TABLE srv_info (
  infokey   nvarchar(50) PRIMARY KEY,
  infovalue nvarchar(200)
);
CREATE TABLE srv_staffpwd (
  staffid integer PRIMARY KEY,
  pwdhash nvarchar(200) NOT NULL
);

CREATE TABLE xt_accountset (
  accountsetid integer PRIMARY KEY AUTOINCREMENT,
  cfgkey       nvarchar(50) NOT NULL,
  name         nvarchar(100),
  cfgvalues    nvarchar(200),
  remark       nvarchar(200),
  typeflag     integer NOT NULL DEFAULT 0
);

CREATE TABLE xt_billconfig (
  billconfigid    integer PRIMARY KEY AUTOINCREMENT,
  billid          integer NOT NULL,
  billtype        nvarchar(50),
  billmark        nvarchar(10),
  codetype        nvarchar(10),
  separator       nvarchar(5),
  startno         nvarchar(10),
  dateseparator   bit DEFAULT 0,
  notype          bit DEFAULT 0,
  departmentlimit bit DEFAULT 0,
  example         nvarchar(50)
);

CREATE TABLE aa_department (
  departmentid integer PRIMARY KEY AUTOINCREMENT,
  parentid     integer DEFAULT -1,
  tablecode    nvarchar(50),
  name         nvarchar(50) NOT NULL,
  namecode     nvarchar(50),
  controller   nvarchar(50),
  billmark     nvarchar(10),
  levelcode    nvarchar(100),
  remark       nvarchar(100),
  useflag      bit DEFAULT 0
);

CREATE TABLE aa_printway (
  printwayid  integer PRIMARY KEY AUTOINCREMENT,
  name        nvarchar(50) NOT NULL,
  namecode    nvarchar(50),
  defaultflag bit DEFAULT 0,
  useflag     bit DEFAULT 0
);

CREATE TABLE aa_staff (
  staffid      integer PRIMARY KEY AUTOINCREMENT,
  tablecode    nvarchar(50),
  name         nvarchar(200) NOT NULL,
  namecode     nvarchar(200),
  phone        nvarchar(100),
  birthday     date,
  sex          nvarchar(10),
  place        nvarchar(50),
  education    nvarchar(20),
  professional nvarchar(50),
  school       nvarchar(50),
  job          nvarchar(50),
  departmentid integer,
  entrydate    date,
  leavedate    date,
  idcard       nvarchar(50),
  zip          nvarchar(50),
  adr          nvarchar(50),
  wxcode       nvarchar(50),
  e_mail       nvarchar(50),
  qq           nvarchar(50),
  remark       nvarchar(500),
  gly_flag     bit DEFAULT 0,
  zjy_flag     bit DEFAULT 0,
  useflag      bit DEFAULT 0,
  loginflag_p  bit DEFAULT 0,
  loginflag_m  bit DEFAULT 0,
  idlemin      integer DEFAULT 0,
  printwayid   integer,
  startdate    date,
  updatetime   datetime,
  updateopid   integer
);

CREATE TABLE xt_authoritydetail (
  authoritydetailid integer PRIMARY KEY AUTOINCREMENT,
  staffid           integer,
  tablecode         nvarchar(10) NOT NULL
);

CREATE TABLE aa_stafflvcfg (
  stafflvcfgid       integer PRIMARY KEY AUTOINCREMENT,
  staffid            integer,
  gridname           nvarchar(100),
  s_truecolname      nvarchar(100),
  s_bycolname        nvarchar(100),
  d_colcaption       nvarchar(100),
  m_colcaption       nvarchar(100),
  m_colwidth         integer,
  m_colno            integer,
  m_showflag         bit DEFAULT 1,
  m_colfixleft       bit DEFAULT 0,
  m_colfixright      bit DEFAULT 0,
  d_colproperties    nvarchar(100),
  d_decimalplaces    nvarchar(20),
  d_readonly         bit DEFAULT 1,
  d_coldisplayformat nvarchar(50)
);

-- The ten product dictionaries share one shape.
CREATE TABLE aa_texture    (textureid    integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_parea      (pareaid      integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_unit       (unitid       integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_brand      (brandid      integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_color      (colorid      integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_grade      (gradeid      integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_size       (sizeid       integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_ingredient (ingredientid integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_standard   (standardid   integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);
CREATE TABLE aa_store      (storeid      integer PRIMARY KEY AUTOINCREMENT, name nvarchar(50) NOT NULL, namecode nvarchar(50), defaultflag bit DEFAULT 0, useflag bit DEFAULT 0);

CREATE TABLE aa_goodstype (
  goodstypeid integer PRIMARY KEY AUTOINCREMENT,
  parentid    integer DEFAULT -1,
  tablecode   nvarchar(50),
  name        nvarchar(100) NOT NULL,
  namecode    nvarchar(100),
  levelcode   nvarchar(100),
  remark      nvarchar(200),
  useflag     bit DEFAULT 0
);

CREATE TABLE aa_companytype (
  companytypeid integer PRIMARY KEY AUTOINCREMENT,
  parentid      integer DEFAULT -1,
  tablecode     nvarchar(50),
  name          nvarchar(100) NOT NULL,
  namecode      nvarchar(100),
  levelcode     nvarchar(100),
  remark        nvarchar(200),
  useflag       bit DEFAULT 0
);

CREATE TABLE aa_company (
  companyid     integer PRIMARY KEY AUTOINCREMENT,
  tablecode     nvarchar(50),
  name          nvarchar(200) NOT NULL,
  namecode      nvarchar(200),
  companytypeid integer,
  linkman       nvarchar(50),
  phone         nvarchar(100),
  adr           nvarchar(200),
  remark        nvarchar(500),
  useflag       bit DEFAULT 0,
  startdate     date,
  updatetime    datetime,
  updateopid    integer
);

CREATE TABLE aa_goods (
  goodsid      integer PRIMARY KEY AUTOINCREMENT,
  name         nvarchar(200) NOT NULL,
  namecode     nvarchar(200),
  tablecode    nvarchar(50),
  goodsmodal   nvarchar(100),
  providerno   nvarchar(50),
  goodstypeid  integer,
  textureid    integer,
  pareaid      integer,
  unitid       integer,
  brandid      integer,
  colorid      integer,
  gradeid      integer,
  sizeid       integer,
  ingredientid integer,
  standardid   integer,
  companyid    integer,
  pdays        nvarchar(50),
  batchno      nvarchar(50),
  pdate        date,
  length       decimal(18,4) DEFAULT 0,
  width        decimal(18,4) DEFAULT 0,
  height       decimal(18,4) DEFAULT 0,
  storeid      integer,
  maxstock     decimal(18,4) DEFAULT 0,
  minstock     decimal(18,4) DEFAULT 0,
  inprice      decimal(18,4) DEFAULT 0,
  outprice     decimal(18,4) DEFAULT 0,
  costprice    decimal(18,4) DEFAULT 0,
  qty          decimal(18,4) DEFAULT 0,
  weight       decimal(18,4) DEFAULT 0,
  barcode      nvarchar(50),
  qc1id        integer,
  qc2id        integer,
  printcnt     decimal(18,4) DEFAULT 1,
  printqty     decimal(18,4) DEFAULT 0,
  remark       nvarchar(500),
  useflag      bit DEFAULT 0,
  suserdef1 nvarchar(50), suserdef2 nvarchar(50), suserdef3 nvarchar(50), suserdef4 nvarchar(50),
  suserdef5 nvarchar(50), suserdef6 nvarchar(50), suserdef7 nvarchar(50), suserdef8 nvarchar(50),
  suserdef9 nvarchar(50), suserdef10 nvarchar(50), suserdef11 nvarchar(50), suserdef12 nvarchar(50),
  suserdef13 nvarchar(50), suserdef14 nvarchar(50), suserdef15 nvarchar(50), suserdef16 nvarchar(50),
  suserdef17 nvarchar(50), suserdef18 nvarchar(50),
  fuserdef1 decimal(18,4) DEFAULT 0, fuserdef2 decimal(18,4) DEFAULT 0, fuserdef3 decimal(18,4) DEFAULT 0,
  fuserdef4 decimal(18,4) DEFAULT 0, fuserdef5 decimal(18,4) DEFAULT 0, fuserdef6 decimal(18,4) DEFAULT 0,
  duserdef1 date, duserdef2 date, duserdef3 date,
  startdate    date,
  updatetime   datetime,
  updateopid   integer,
  picfile      blob
);

CREATE TABLE aa_picfile (
  picfileid     integer PRIMARY KEY AUTOINCREMENT,
  opid          integer,
  opdate        datetime,
  referbilltype integer DEFAULT 0,
  refermasterid integer,
  referdetailid integer,
  defaultflag   bit DEFAULT 0,
  bm            bit DEFAULT 0,
  username      nvarchar(200),
  filename      nvarchar(100),
  remark        nvarchar(200),
  filetype      nvarchar(20),
  filesize      nvarchar(20),
  filepath      nvarchar(500),
  upstatus      integer DEFAULT 0,
  showflag      integer DEFAULT 0
);

CREATE VIEW v_aa_stafflist AS
SELECT a.staffid, a.tablecode, a.name, a.namecode, a.phone, a.birthday, a.sex, a.place, a.education,
       a.professional, a.school, a.job, a.departmentid, a.entrydate, a.leavedate, a.idcard, a.zip, a.adr,
       a.wxcode, a.e_mail, a.qq, a.remark, a.gly_flag, a.zjy_flag, a.useflag, a.loginflag_p, a.loginflag_m,
       a.idlemin, a.printwayid, a.startdate, a.updatetime, a.updateopid,
       d.name AS by_department, d.tablecode AS by_departmentcode, w.name AS by_printway, u.name AS by_updateop
FROM aa_staff a
LEFT JOIN aa_department d ON d.departmentid = a.departmentid
LEFT JOIN aa_printway w ON w.printwayid = a.printwayid
LEFT JOIN aa_staff u ON u.staffid = a.updateopid;

CREATE VIEW v_aa_companylist AS
SELECT a.companyid, a.tablecode, a.name, a.namecode, a.companytypeid, a.linkman, a.phone, a.adr, a.remark,
       a.useflag, a.startdate, a.updatetime, a.updateopid,
       t.name AS by_companytype, t.levelcode AS levelcode, u.name AS by_updateop
FROM aa_company a
LEFT JOIN aa_companytype t ON t.companytypeid = a.companytypeid
LEFT JOIN aa_staff u ON u.staffid = a.updateopid;

CREATE VIEW v_aa_goodslist AS
SELECT a.goodsid, a.name, a.namecode, a.tablecode, a.goodsmodal, a.providerno,
       a.goodstypeid, gt.name AS by_goodstype, gt.levelcode AS levelcode,
       a.textureid, tx.name AS by_texture, tx.namecode AS by_texturecode,
       a.pareaid, pa.name AS by_parea, pa.namecode AS by_pareacode,
       a.unitid, un.name AS by_goodsunit, un.namecode AS by_unitcode,
       a.brandid, br.name AS by_goodsbrand, br.namecode AS by_brandcode,
       a.colorid, co.name AS by_goodscolor, co.namecode AS by_colorcode,
       a.gradeid, gr.name AS by_grade,
       a.sizeid, sz.name AS by_size,
       a.ingredientid, ig.name AS by_ingredient,
       a.standardid, st.name AS by_standard,
       a.companyid, cp.name AS by_company, cp.tablecode AS by_companycode,
       a.pdays, a.batchno, a.pdate, a.length, a.width, a.height,
       a.storeid, so.name AS by_store,
       a.maxstock, a.minstock, a.inprice, a.outprice, a.costprice, a.qty, a.weight, a.barcode,
       a.qc1id, q1.name AS by_qc1, a.qc2id, q2.name AS by_qc2,
       a.printcnt, a.printqty, a.remark, a.useflag,
       a.suserdef1, a.suserdef2, a.suserdef3, a.suserdef4, a.suserdef5, a.suserdef6,
       a.suserdef7, a.suserdef8, a.suserdef9, a.suserdef10, a.suserdef11, a.suserdef12,
       a.suserdef13, a.suserdef14, a.suserdef15, a.suserdef16, a.suserdef17, a.suserdef18,
       a.fuserdef1, a.fuserdef2, a.fuserdef3, a.fuserdef4, a.fuserdef5, a.fuserdef6,
       a.duserdef1, a.duserdef2, a.duserdef3,
       a.startdate, a.updatetime, a.updateopid, up.name AS by_updateop,
       (SELECT p.filename FROM aa_picfile p
         WHERE p.referbilltype = 0 AND p.refermasterid = a.goodsid AND p.showflag = 1 AND p.defaultflag <> 0
         ORDER BY p.picfileid LIMIT 1) AS by_filename,
       a.picfile
FROM aa_goods a
LEFT JOIN aa_goodstype gt ON gt.goodstypeid = a.goodstypeid
LEFT JOIN aa_texture tx ON tx.textureid = a.textureid
LEFT JOIN aa_parea pa ON pa.pareaid = a.pareaid
LEFT JOIN aa_unit un ON un.unitid = a.unitid
LEFT JOIN aa_brand br ON br.brandid = a.brandid
LEFT JOIN aa_color co ON co.colorid = a.colorid
LEFT JOIN aa_grade gr ON gr.gradeid = a.gradeid
LEFT JOIN aa_size sz ON sz.sizeid = a.sizeid
LEFT JOIN aa_ingredient ig ON ig.ingredientid = a.ingredientid
LEFT JOIN aa_standard st ON st.standardid = a.standardid
LEFT JOIN aa_company cp ON cp.companyid = a.companyid
LEFT JOIN aa_store so ON so.storeid = a.storeid
LEFT JOIN aa_staff q1 ON q1.staffid = a.qc1id
LEFT JOIN aa_staff q2 ON q2.staffid = a.qc2id
LEFT JOIN aa_staff up ON up.staffid = a.updateopid;

CREATE VIEW v_aa_picfilelist AS
SELECT a.*,
       CASE WHEN a.referbilltype = 1 THEN s.tablecode ELSE g.tablecode END AS by_refercode,
       CASE WHEN a.referbilltype = 1 THEN s.name ELSE g.name END AS by_refername
FROM aa_picfile a
LEFT JOIN aa_goods g ON a.referbilltype = 0 AND g.goodsid = a.refermasterid
LEFT JOIN aa_staff s ON a.referbilltype = 1 AND s.staffid = a.refermasterid;

INSERT INTO srv_info (infokey, infovalue) VALUES ('act_dbver', '8');

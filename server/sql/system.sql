-- System database: the account sets this server holds.
CREATE TABLE xt_sysinfo (
  sysinfoid   integer PRIMARY KEY AUTOINCREMENT,
  accountname nvarchar(100) NOT NULL,
  dbfile      nvarchar(200) NOT NULL,
  remark      nvarchar(200),
  useflag     bit NOT NULL DEFAULT 0,
  startdate   datetime
);
CREATE TABLE srv_info (
  infokey   nvarchar(50) PRIMARY KEY,
  infovalue nvarchar(200)
);
INSERT INTO srv_info (infokey, infovalue) VALUES ('sys_dbver', '1');

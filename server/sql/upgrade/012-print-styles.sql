-- Print styles kept by the server: the list the clients sync from, with each template.
CREATE TABLE pr_printcfg (
  printcfgid     integer PRIMARY KEY AUTOINCREMENT,
  PrintFile      nvarchar(255) NOT NULL UNIQUE,
  stylename      nvarchar(50),
  DefaultName    nvarchar(50),
  MydefineName   nvarchar(50),
  curno          integer DEFAULT 0,
  flag1          integer DEFAULT 0,
  flag2          integer DEFAULT 0,
  qty            integer DEFAULT 1,
  defaultstyle   bit DEFAULT 0,
  remark         nvarchar(50),
  postop         nvarchar(50),
  postaccountid  integer,
  postdatetime   datetime,
  filedata       blob
);
-- One empty row: gives the label data its typed, empty picture column.
CREATE TABLE pr_labelpic (图片 blob);
INSERT INTO pr_labelpic VALUES (NULL);

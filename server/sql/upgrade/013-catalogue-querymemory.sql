-- The query memory of list windows: per operator and window, the last simple query.
CREATE TABLE xt_frmquerycfg (
  opid          integer NOT NULL,
  en_frmname    nvarchar(100) NOT NULL,
  cn_frmname    nvarchar(100),
  tree_id       integer DEFAULT 0,
  box_index     integer DEFAULT 0,
  edit_content  nvarchar(200),
  updatetime    datetime,
  PRIMARY KEY (opid, en_frmname)
);

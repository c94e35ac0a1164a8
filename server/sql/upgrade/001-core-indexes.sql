-- Lookups by code and barcode (scan printing, duplicate tests), by category, the default
-- picture of each listed row, rights tests and grid configurations.
CREATE INDEX IF NOT EXISTS ix_aa_goods_tablecode ON aa_goods (tablecode);
CREATE INDEX IF NOT EXISTS ix_aa_goods_barcode ON aa_goods (barcode);
CREATE INDEX IF NOT EXISTS ix_aa_goods_goodstypeid ON aa_goods (goodstypeid);
CREATE INDEX IF NOT EXISTS ix_aa_company_tablecode ON aa_company (tablecode);
CREATE INDEX IF NOT EXISTS ix_aa_staff_tablecode ON aa_staff (tablecode);
CREATE INDEX IF NOT EXISTS ix_aa_goodstype_levelcode ON aa_goodstype (levelcode);
CREATE INDEX IF NOT EXISTS ix_aa_picfile_refer ON aa_picfile (refermasterid, referbilltype);
CREATE INDEX IF NOT EXISTS ix_xt_authoritydetail_staff ON xt_authoritydetail (staffid, tablecode);
CREATE INDEX IF NOT EXISTS ix_aa_stafflvcfg_staff ON aa_stafflvcfg (staffid, gridname);

-- The catalogue's name search ("name like '%..%' or namecode like '%..%'", with the use flag)
-- can use no index to seek, but counting its rows over this narrow index reads a fraction
-- of the pages a scan of the product rows reads.
CREATE INDEX IF NOT EXISTS ix_aa_goods_name ON aa_goods (name, namecode, useflag);

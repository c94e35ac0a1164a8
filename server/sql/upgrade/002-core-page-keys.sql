-- Pages of the product list are found by their keys in key order, within a category or not
-- (the list's own sort): this narrow index holds the key and the category, so a late page
-- reads the index instead of every product row before it.
CREATE INDEX IF NOT EXISTS ix_aa_goods_page ON aa_goods (goodsid, goodstypeid);

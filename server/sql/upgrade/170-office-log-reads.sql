-- The log is the administrators': anybody else reads only the one record's log that
-- the read's rule allows him (vrn_maylog()), whatever a query names.
CREATE VIEW IF NOT EXISTS v_xt_logrows AS
SELECT * FROM xt_log WHERE vrn_maylog(billid, logflag);
INSERT OR REPLACE INTO srv_viewonly (tablename, viewname, readas) VALUES ('xt_log', 'v_xt_logrows', 1);

DROP VIEW IF EXISTS v_xt_log;
CREATE VIEW v_xt_log AS
SELECT l.*, s.name AS by_op, s.tablecode AS by_opcode
FROM v_xt_logrows l
LEFT JOIN aa_staff s ON s.staffid = l.opid;

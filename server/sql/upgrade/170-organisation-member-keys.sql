-- A deleted member's login and settings go with him: what an older server left
-- under the key of a member who no longer exists is removed.
DELETE FROM srv_staffpwd WHERE staffid NOT IN (SELECT staffid FROM aa_staff);
DELETE FROM xt_authoritydetail WHERE staffid NOT IN (SELECT staffid FROM aa_staff);
DELETE FROM aa_stafflvcfg WHERE staffid NOT IN (SELECT staffid FROM aa_staff);
DELETE FROM xt_frmquerycfg WHERE opid NOT IN (SELECT staffid FROM aa_staff);

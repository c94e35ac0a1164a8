-- Customers get the fields the customer editor keeps; the staff view's department
-- code is the department's document code (departments have no other code).
ALTER TABLE aa_company ADD COLUMN wxcode nvarchar(50);
ALTER TABLE aa_company ADD COLUMN zip nvarchar(10);
ALTER TABLE aa_company ADD COLUMN url nvarchar(50);
ALTER TABLE aa_company ADD COLUMN e_mail nvarchar(50);
ALTER TABLE aa_company ADD COLUMN qq nvarchar(50);
ALTER TABLE aa_company ADD COLUMN fax nvarchar(50);
ALTER TABLE aa_company ADD COLUMN taxno nvarchar(50);
ALTER TABLE aa_company ADD COLUMN bankno nvarchar(50);
ALTER TABLE aa_company ADD COLUMN bank nvarchar(100);

DROP VIEW v_aa_companylist;
CREATE VIEW v_aa_companylist AS
SELECT a.companyid, a.tablecode, a.name, a.namecode, a.phone, a.companytypeid, a.linkman, a.wxcode, a.zip, a.adr,
       a.url, a.e_mail, a.qq, a.fax, a.taxno, a.bankno, a.bank, a.remark, a.useflag, a.startdate, a.updatetime,
       a.updateopid, t.name AS by_companytype, t.levelcode AS levelcode, u.name AS by_updateop
FROM aa_company a
LEFT JOIN aa_companytype t ON t.companytypeid = a.companytypeid
LEFT JOIN aa_staff u ON u.staffid = a.updateopid;

DROP VIEW v_aa_stafflist;
CREATE VIEW v_aa_stafflist AS
SELECT a.staffid, a.tablecode, a.name, a.namecode, a.phone, a.birthday, a.sex, a.place, a.education,
       a.professional, a.school, a.job, a.departmentid, a.entrydate, a.leavedate, a.idcard, a.zip, a.adr,
       a.wxcode, a.e_mail, a.qq, a.remark, a.gly_flag, a.zjy_flag, a.useflag, a.loginflag_p, a.loginflag_m,
       a.idlemin, a.printwayid, a.startdate, a.updatetime, a.updateopid,
       d.name AS by_department, d.billmark AS by_departmentcode, w.name AS by_printway, u.name AS by_updateop
FROM aa_staff a
LEFT JOIN aa_department d ON d.departmentid = a.departmentid
LEFT JOIN aa_printway w ON w.printwayid = a.printwayid
LEFT JOIN aa_staff u ON u.staffid = a.updateopid;

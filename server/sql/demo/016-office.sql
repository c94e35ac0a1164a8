-- Demo notices, notes and log rows (dated from the day the demo account set is made).
INSERT INTO oa_callboard (title, content, opdate, opid, startdate, enddate, viewcnt, updatetime, updateopid) VALUES
('欢迎使用条码标签打印系统', '新系统已上线，使用中的问题请在记事本中记下，或联系管理员。
操作说明见 https://www.example.com/help', datetime('now','localtime','-1 day'), 1,
 date('now','localtime','-1 day') || ' 00:00:00', date('now','localtime','+30 day') || ' 23:59:59', 0,
 datetime('now','localtime','-1 day'), 1),
('月底盘点通知', '本月最后一天下午盘点仓库，请提前打印好货架标签。', datetime('now','localtime','-40 day'), 1,
 date('now','localtime','-40 day') || ' 00:00:00', date('now','localtime','-30 day') || ' 23:59:59', 3,
 datetime('now','localtime','-40 day'), 1);

INSERT INTO oa_note (title, content, opdate, opid, flag, updatetime, updateopid) VALUES
('打印机维护', '仓库打印机每周五清洁打印头。', datetime('now','localtime','-2 day'), 1, 1, datetime('now','localtime','-2 day'), 1),
('账套密码', '只有管理员自己看得到的记事。', datetime('now','localtime','-2 day'), 1, 0, datetime('now','localtime','-2 day'), 1),
('标签纸库存', '60x40 标签纸还剩 3 卷。', datetime('now','localtime','-1 day'), 2, 1, datetime('now','localtime','-1 day'), 2);

INSERT INTO xt_log (loginflag, opid, opdate, billcode, opcontent, billid, logflag) VALUES
(0, 1, '2023-09-01 08:30:00', 'SP0001', '新增产品：SP0001 纯棉圆领T恤', 1, 1),
(0, 1, '2023-09-01 08:30:00', 'SP0002', '新增产品：SP0002 印花短袖T恤', 2, 1),
(0, 1, datetime('now','localtime','-8 day'), 'SP0001', '修改产品：SP0001 纯棉圆领T恤', 1, 1),
(0, 2, datetime('now','localtime','-1 day'), 'SP0002', '修改产品：SP0002 印花短袖T恤', 2, 1),
(0, 1, datetime('now','localtime'), '', '新增内部公告：欢迎使用条码标签打印系统', 1, 7);

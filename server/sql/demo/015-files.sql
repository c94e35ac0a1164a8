-- The demo products' default pictures; the server draws their files when first asked for.
INSERT INTO aa_picfile (opid, opdate, referbilltype, refermasterid, referdetailid, defaultflag, bm, username, filename, remark, filetype, filesize, filepath, upstatus, showflag) VALUES
(1, '2023-09-01 08:30:00', 0, 1, 1, 1, 0, '纯棉圆领T恤.jpg', '{6B1F0C2A-4D1E-4B7A-9C11-0A0000000001}.jpg', '正面', '.jpg', '40K', '', 0, 1),
(1, '2023-09-01 08:30:00', 0, 2, 2, 1, 0, '印花短袖T恤.jpg', '{6B1F0C2A-4D1E-4B7A-9C11-0A0000000002}.jpg', '', '.jpg', '40K', '', 0, 1),
(1, '2023-09-01 08:30:00', 0, 3, 3, 1, 0, '速干运动T恤.jpg', '{6B1F0C2A-4D1E-4B7A-9C11-0A0000000003}.jpg', '', '.jpg', '40K', '', 0, 1);

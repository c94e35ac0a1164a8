#pragma once
// The file record of pictures and documents (aa_picfile) and the rules every
// window of this folder shares: picture or document, stored names, size text,
// owner condition, rights, and the stored-file requests.

#include "core/request/serverrequest.h"

#include <QByteArray>
#include <QString>

// Owner kinds.
inline constexpr int kMyOwnerGoods = 0;
inline constexpr int kMyOwnerStaff = 1;

// Extensions that mark a picture (lower case, with the dot).
inline constexpr const char* kMyPictureTypes = "*.png_old;*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff";

// ".jpg" for Photo.JPG; empty without an extension (never ".").
QString MyPicFileType(const QString& fileName);
// 1 picture, 0 document. The extension must be one of the list's entries:
// parts of an entry (".p", ".jp") and names without an extension are documents.
int MyPicShowFlag(const QString& fileName);
// A new braced upper-case GUID followed by the lower-case extension.
QString MyStoredFileName(const QString& fileName);
// bytes div 1024 + "K".
QString MyFileSizeText(qint64 bytes);
// Booleans as the records store them: "-1" true, "0" false.
inline QString MyFlagText(bool on) { return on ? QStringLiteral("-1") : QStringLiteral("0"); }

// A stored name the server may hold: "{GUID}.ext", optionally with "l_" or "s_".
bool MyStoredNameValid(const QString& name);
// A name from a record (username) as a plain file name: folder parts ("/" and
// "\") dropped; "", "." and ".." give an empty name.
QString MyPlainFileName(const QString& name);

// "referbilltype=K and refermasterid=M and referdetailid=D" + " and bm=0"
// unless the confidential right 0101802 passes.
QString MyPicOwnerCondition(int kind, qint64 masterId, qint64 detailId);

// Operations of the file commands (the right code's last two digits).
enum class TMyPicOp { Add = 3, Edit = 4, Delete = 5, Export = 6 };
// kind 0 "01010" + op, kind 1 "01004" + op; empty for other kinds (not tested).
QString MyPicRightCode(int kind, TMyPicOp op);
// The refusal text of a command (产品图文 / 员工图文).
QString MyPicRefusalText(int kind, TMyPicOp op);

// ---- requests ----------------------------------------------------------------------
// AA_GetFile: envelope + "fileflag":"1" + "fileuid".
ServerRequest MyGetFileRequest(const QString& fileuid);
// The decoded bytes of a stored file; empty when nothing usable came back.
QByteArray MyGetStoredFile(vrn::HttpClient& client, const QString& fileuid);

// Columns sent with a new record (AA_PostFile).
inline constexpr const char* kMyPicColumns =
    "opid,opdate,referbilltype,refermasterid,referdetailid,defaultflag,bm,username,filename,remark,filetype,filesize,"
    "filepath,upstatus,showflag";
// ... and with a bulk import (AA_InputFile): no owner ids.
inline constexpr const char* kMyImportFileColumns =
    "opid,opdate,referbilltype,defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,showflag";

// One row of the upload lists, as the requests need it.
struct TMyPicRow {
    qint64 picfileid = 0;
    int referbilltype = 0;
    qint64 refermasterid = 0;
    qint64 referdetailid = 0;
    bool defaultflag = false;
    bool bm = false;
    QString username, filename, remark, filetype, filesize, filepath;
    int showflag = 0;
    int upstatus = 0;
};

// The value list of a new record; opdate "yyyy-mm-dd hh:mm:ss". withOwnerIds false
// leaves refermasterid and referdetailid out (bulk import).
QString MyPicValueList(const TMyPicRow& row, int opid, const QString& opdate, bool withOwnerIds = true);
// "defaultflag=-1,bm=0,username='...',remark='...'"
QString MyPicAssignList(const TMyPicRow& row);

// AA_PostFile in its three forms. filedata is the wrapped Base64 text.
ServerRequest MyPostFileAdd(const TMyPicRow& row, const QByteArray& filedata, const QString& opdate);
ServerRequest MyPostFileEdit(const TMyPicRow& row);
ServerRequest MyPostFileDelete(const QString& filename, qint64 picfileid);

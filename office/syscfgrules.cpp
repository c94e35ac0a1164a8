/*
 * Checks edited settings and numbering rules, builds an example number, and turns the two tables
 * into one save request. Normalising a rule corrects it in place first and then reads the date
 * part from the corrected rule, so the example matches what is stored. The request builder applies
 * none of these corrections, so rows must have been put right before it is called.
 */
#include "syscfgrules.h"

#include "core/request/delta.h"

QString MySettingValue(const QString& remark, const QString& value)
{
    // The remark must match exactly, blanks included. An empty value counts as wrong here too and
    // becomes "1".
    if (remark == kMyYesNoRemark && value != QLatin1String("0") && value != QLatin1String("1"))
        return QStringLiteral("1");
    return value;
}

const QStringList& MyCodeTypes()
{
    static const QStringList l{QStringLiteral("年"),     QStringLiteral("年月"),   QStringLiteral("月年"),
                               QStringLiteral("年月日"), QStringLiteral("月日年"), QStringLiteral("自定义")};
    return l;
}

const QStringList& MySeparators()
{
    static const QStringList l{QString(), QStringLiteral("-"), QStringLiteral(".")};
    return l;
}

const QStringList& MyStartNos()
{
    // Kept as text because the leading zeros are the width of the number; "1" is not in the list.
    static const QStringList l{QStringLiteral("01"),     QStringLiteral("001"),     QStringLiteral("0001"),
                               QStringLiteral("00001"),  QStringLiteral("000001"),  QStringLiteral("0000001"),
                               QStringLiteral("00000001")};
    return l;
}

QString MyBillDatePart(const TMyBillRule& r, const QDate& day)
{
    // dateseparator governs only the inside of the date. With "-" and 年月日, 5 March 2024 gives
    // 2024-03-05 when it is set and 20240305 when not.
    const QString s = r.dateseparator ? r.separator : QString();
    const QString y = day.toString(QStringLiteral("yyyy")), m = day.toString(QStringLiteral("MM")),
                  d = day.toString(QStringLiteral("dd"));
    if (r.codetype == QStringLiteral("年"))
        return y;
    if (r.codetype == QStringLiteral("年月"))
        return y + s + m;
    if (r.codetype == QStringLiteral("月年"))
        return m + s + y;
    if (r.codetype == QStringLiteral("年月日"))
        return y + s + m + s + d;
    if (r.codetype == QStringLiteral("月日年"))
        return m + s + d + s + y;
    return {};
}

QString MyNormaliseBillRule(TMyBillRule& r, const QDate& day)
{
    // The separator is not checked against its list, only the code type and start number are.
    if (!MyCodeTypes().contains(r.codetype))
        r.codetype = QStringLiteral("自定义");
    if (!MyStartNos().contains(r.startno))
        r.startno = QStringLiteral("0001");
    const QString date = MyBillDatePart(r, day);
    // An empty date also drops one separator. Mark XS, "-", 0001 gives XS-0001 for 自定义, and
    // XS-202403-0001 for 年月 in March 2024 without dateseparator.
    return date.isEmpty() ? r.billmark + r.separator + r.startno : r.billmark + r.separator + date + r.separator + r.startno;
}

ServerRequest MySysCfgRequest(vrn::MemTable& settings, vrn::MemTable& rules)
{
    ServerRequest req = ServerRequest::envelope();
    // tbcnt is 2 to agree with the two details added below, numbered 0 and 1.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"modalflag", "100"}, {"billflag", "0"}, {"updateflag", "0"}, {"tbid", "0"}, {"masterpk", ""},
             {"masterfldname", ""}, {"masterfldcontent", ""}, {"passflag", "0"}, {"tbcnt", "2"},
             {"picfilecnt", "0"}, {"billid", ""}})
        MyAddJsonPair(req, key, value);
    // One builder for the request: the data numbers run on across both details.
    TMyDeltaBuilder delta;
    MyAddDetailJson(settings, req, 0, QStringLiteral("xt_accountset"), QStringLiteral("accountsetid"), delta);
    MyAddDetailJson(rules, req, 1, QStringLiteral("xt_billconfig"), QStringLiteral("billconfigid"), delta);
    MyResetDetailJson(delta);
    return req;
}

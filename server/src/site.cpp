/*
 * Registers the fixed GET answers of the product site on the HTTP server. Each body is built once
 * at registration and captured by value in its handler, so a request reads no resource and builds
 * no JSON, and a changed version needs a new registration.
 */
#include "site.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace vrnsrv {

namespace {
// A resource that cannot be opened gives an empty string, so its route still answers, with an
// empty body.
std::string resource(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}
}

const char* siteUpdateContent()
{
    return "V10.2 正式版发布！\r\n"
           "增加：\r\n"
           "1、导航窗口列出当天有效的内部公告，提醒需要更新的打印样式。\r\n"
           "2、在线升级显示下载速度与进度，可随时取消。\r\n"
           "优化：\r\n"
           "1、同步打印样式只下载本机缺少或较旧的样式。\r\n"
           "修正：\r\n"
           "1、升级文件须经签名验证才会运行。\r\n"
           "详见 http://127.0.0.1:6102/";
}

void addSiteRoutes(httplib::Server& http, int version)
{
    auto ip = [](const httplib::Request&, httplib::Response& res) { res.set_content("ip:127.0.0.1", "text/plain"); };
    http.Get("/api/getmywanip.php", ip);
    http.Get("/api/getwanip.php", ip);
    http.Get("/testip.html", ip);

    nlohmann::ordered_json info;
    // The number goes out as a JSON string, 19 as "19".
    info["version"] = std::to_string(version);
    info["title"] = "2023090102";
    info["content"] = siteUpdateContent();
    const std::string description = info.dump();
    // The server matches this path as a regular expression, hence the escaped dots.
    http.Get(R"(/down/upload/soft/x86/10\.2/c/clt\.ini)", [description](const httplib::Request&, httplib::Response& res) {
        res.set_content(description, "application/json; charset=utf-8");
    });

    const std::string package = resource(":/site/cltupdate.exe");
    const std::string signature = resource(":/site/cltupdate.exe.sig");
    http.Get(R"(/down/upload/soft/x86/10\.2/c/cltupdate\.exe)", [package](const httplib::Request&, httplib::Response& res) {
        res.set_content(package, "application/octet-stream");
    });
    http.Get(R"(/down/upload/soft/x86/10\.2/c/cltupdate\.exe\.sig)",
             [signature](const httplib::Request&, httplib::Response& res) { res.set_content(signature, "text/plain"); });
}

} // namespace vrnsrv

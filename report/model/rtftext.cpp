#include "rtftext.h"

#include <QStringDecoder>

#include <cctype>

#include <vector>

namespace report {

QByteArray extractRtf(const QByteArray& b)
{
    const qsizetype start = b.indexOf("{\\rtf");
    if (start < 0)
        return QByteArray();
    int depth = 0;
    for (qsizetype i = start; i < b.size(); ++i) {
        const char c = b[i];
        if (c == '\\') { ++i; continue; }
        if (c == '{') ++depth;
        else if (c == '}' && --depth == 0)
            return b.mid(start, i - start + 1);
    }
    return b.mid(start);
}

QString rtfToPlainText(const QByteArray& rtf)
{
    struct State { bool skip = false; int uc = 1; };
    std::vector<State> stack{State{}};
    QString out;
    QByteArray pendingBytes;  // \'hh bytes waiting for decoding
    QByteArray codec = "GB18030";
    int skipChars = 0;        // characters to drop after \uN
    auto flush = [&] {
        if (pendingBytes.isEmpty())
            return;
        QStringDecoder dec(codec.constData());
        out += dec.isValid() ? QString(dec.decode(pendingBytes)) : QString::fromLatin1(pendingBytes);
        pendingBytes.clear();
    };
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        State& st = stack.back();
        if (c == '{') {
            flush();
            stack.push_back(st);
            if (i + 2 < n && rtf[i + 1] == '\\' && rtf[i + 2] == '*')
                stack.back().skip = true;
            continue;
        }
        if (c == '}') {
            flush();
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n)
                break;
            const char d = rtf[i + 1];
            if (d == '\'') {
                const int v = rtf.mid(i + 2, 2).toInt(nullptr, 16);
                i += 3;
                if (skipChars > 0) { --skipChars; continue; }
                if (!st.skip)
                    pendingBytes.append(char(v));
                continue;
            }
            if (d == '\\' || d == '{' || d == '}') {
                flush();
                if (!st.skip && skipChars == 0) out += QLatin1Char(d);
                else if (skipChars > 0) --skipChars;
                ++i;
                continue;
            }
            if (!std::isalpha(uchar(d))) {
                if (d == '~' && !st.skip) out += QChar(0xA0);
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && std::isalpha(uchar(rtf[j]))) ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < n && (rtf[k] == '-' || std::isdigit(uchar(rtf[k])))) {
                ++k;
                while (k < n && std::isdigit(uchar(rtf[k]))) ++k;
            }
            const bool hasArg = k > j;
            const int arg = hasArg ? rtf.mid(j, k - j).toInt() : 0;
            if (k < n && rtf[k] == ' ') ++k;
            i = k - 1;
            flush();
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict"
                || word == "header" || word == "footer" || word == "listtable" || word == "listoverridetable"
                || word == "generator" || word == "themedata" || word == "latentstyles") {
                st.skip = true;
            } else if (word == "ansicpg" && hasArg) {
                codec = arg == 1252 ? "Windows-1252" : arg == 936 ? "GB18030" : arg == 65001 ? "UTF-8" : "GB18030";
            } else if (word == "uc" && hasArg) {
                st.uc = arg;
            } else if (word == "u" && hasArg) {
                if (!st.skip) {
                    char32_t cp = char32_t(arg < 0 ? arg + 65536 : arg);
                    out += QString::fromUcs4(&cp, 1);
                }
                skipChars = st.uc;
            } else if (!st.skip) {
                if (word == "par" || word == "line") out += QLatin1Char('\n');
                else if (word == "tab") out += QLatin1Char('\t');
            }
            continue;
        }
        if (c == '\r' || c == '\n')
            continue;
        if (skipChars > 0) { --skipChars; continue; }
        if (!st.skip) {
            if (uchar(c) >= 0x80) pendingBytes.append(c);
            else { flush(); out += QLatin1Char(c); }
        }
    }
    flush();
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace report

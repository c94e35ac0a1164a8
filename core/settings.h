#pragma once
// Account-set settings and the dictionary defaults a new product is preset with.
// Loaded by the main window after every login; readers take a snapshot, so a
// printing worker never reads a text while a load writes it.

#include <QObject>
#include <QString>
#include <array>

namespace vrn {
class HttpClient;
class MemTable;
}

struct TMySettings {
    bool printpreview = false;
    QString softname;
    bool useaccountname = false;
    int printpicflag = 0;
    int goodsquerymodal = 0;
    int frmquerycfg = 0;
    int point_qty = 0;
    int point_weight = 0;
    int point_price = 0;
    int comma_qty = 0;
    int comma_weight = 0;
    int comma_price = 0;
};

// A copy of the current settings (any thread).
TMySettings MySettings();
void MySetSettings(const TMySettings& settings);

// Tells the open windows, on the GUI thread, that freshly loaded settings are
// in force (the main window does it where it applies the title): a window that
// shows a setting (the catalogue's decimals and separators) follows it.
class TMySettingsNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void applied();
};
TMySettingsNotifier* MySettingsNotifier();
void MySettingsApplied();

// One (name, id) pair a dictionary.
struct TMyDefaultValue {
    QString name;
    int id = 0;
};
enum TMyDictionary {
    kDictTexture, kDictParea, kDictUnit, kDictBrand, kDictColor,
    kDictGrade, kDictSize, kDictIngredient, kDictStandard, kDictStore, kDictCount
};
struct TMyDictionaryTable {
    const char* table;
    const char* key;
};
const std::array<TMyDictionaryTable, kDictCount>& MyDictionaryTables();
TMyDefaultValue MyDefaultValue(TMyDictionary dict);
void MySetDefaultValue(TMyDictionary dict, const TMyDefaultValue& value);
void MyResetDefaultValues();

// "integer" as the settings read it: optional blanks and sign, decimal digits, or "$hex".
bool MyParseSettingInt(const QString& text, int& out);

// Applies settings rows (cfgkey, cfgvalues in the order read) over base: a
// value that does not read keeps the setting's default.
TMySettings MyApplySettingRows(const TMySettings& base, const vrn::MemTable& rows);

// Reads the settings of the logged-in account set. When the request brought
// rows, or resetFirst is set (another account set), the settings start from
// their defaults, so nothing of a previous account set stays. Returns true
// when the rows were read.
bool MyLoadSettings(vrn::MemTable& table, vrn::HttpClient& client, bool resetFirst);
// Reads the ten defaults; each dictionary on its own (a failed one is empty).
void MyLoadDefaultValues(vrn::MemTable& table, vrn::HttpClient& client);

#include "sysconfig.h"

#include "filewriting.h"
#include "runlog.h"
#include "sysconfig_p.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <variant>
#include <vector>

Q_LOGGING_CATEGORY(lcConfig, "kelbench.config")

namespace {

const QString s_topic = QStringLiteral("SystemCfg");

using Member = std::variant<QString SysConfig::*, int SysConfig::*, bool SysConfig::*>;

struct Field
{
    QString key;
    Member member;
    bool onlyIfPresent = false; // left as it is when the key is missing
};

struct Section
{
    QString name;
    std::vector<Field> fields;
    bool readWhenNotObject = false; // present but not an object: read as an empty one
};

// The layout of Config.json, used by both loading and saving.
const std::vector<Section> &configSections()
{
    static const std::vector<Section> sections{
            {QStringLiteral("DatabaseServer"),
             {{QStringLiteral("IP"), &SysConfig::strDBServerIP},
              {QStringLiteral("Port"), &SysConfig::nDBServerPort},
              {QStringLiteral("DB"), &SysConfig::strDBName}}},
            {QStringLiteral("Program"),
             {{QStringLiteral("JLinkPath"), &SysConfig::strJLinkPath},
              {QStringLiteral("ProjPath"), &SysConfig::strProjPath},
              {QStringLiteral("ProjPath2"), &SysConfig::strProjPath2},
              {QStringLiteral("ProjPath3"), &SysConfig::strProjPath3},
              {QStringLiteral("BinPath"), &SysConfig::strBinPath},
              {QStringLiteral("EepromBinPath"), &SysConfig::strEepromBinPath},
              {QStringLiteral("ConfigPath"), &SysConfig::strConfigPath},
              {QStringLiteral("EraseChip"), &SysConfig::strEraseChip, true}}},
            {QStringLiteral("CurrentUser"),
             {{QStringLiteral("UserID"), &SysConfig::nUserID},
              {QStringLiteral("LoginName"), &SysConfig::strLoginName},
              {QStringLiteral("RealName"), &SysConfig::strRealName},
              {QStringLiteral("Password"), &SysConfig::strPassword},
              {QStringLiteral("SavePwd"), &SysConfig::bSavePwd}}},
            {QStringLiteral("ModbusDev"),
             {{QStringLiteral("type"), &SysConfig::type},
              {QStringLiteral("devNo"), &SysConfig::devNo},
              {QStringLiteral("port"), &SysConfig::port},
              {QStringLiteral("baudRate"), &SysConfig::baudRate},
              {QStringLiteral("dataBit"), &SysConfig::dataBit},
              {QStringLiteral("stopBit"), &SysConfig::stopBit},
              {QStringLiteral("parity"), &SysConfig::parity},
              {QStringLiteral("ip"), &SysConfig::ip},
              {QStringLiteral("nIpport"), &SysConfig::nIpport},
              {QStringLiteral("bAutoScan"), &SysConfig::bAutoScan},
              {QStringLiteral("nStartAddr"), &SysConfig::nStartAddr},
              {QStringLiteral("nStopAddr"), &SysConfig::nStopAddr}},
             true},
            {QStringLiteral("WMCfg"), {{QStringLiteral("WMType"), &SysConfig::strWMType}}},
    };
    return sections;
}

// A missing key or a value of another type gives the empty text, 0 or false.
void readValue(SysConfig &config, QString SysConfig::*member, const QJsonValue &value)
{
    config.*member = value.toString();
}

void readValue(SysConfig &config, int SysConfig::*member, const QJsonValue &value)
{
    config.*member = value.toInt();
}

void readValue(SysConfig &config, bool SysConfig::*member, const QJsonValue &value)
{
    config.*member = value.toBool();
}

void readSection(SysConfig &config, const Section &section, const QJsonObject &object)
{
    for (const Field &field : section.fields) {
        if (field.onlyIfPresent && !object.contains(field.key))
            continue;
        const QJsonValue value = object.value(field.key);
        std::visit([&](auto member) { readValue(config, member, value); }, field.member);
    }
}

QJsonObject writeSection(const SysConfig &config, const Section &section)
{
    QJsonObject object;
    for (const Field &field : section.fields) {
        std::visit([&](auto member) { object.insert(field.key, config.*member); }, field.member);
    }
    return object;
}

// Reads a JSON file as UTF-8 (a leading byte-order mark is allowed).
// Returns false when the file cannot be opened.
bool readJsonFile(const QString &path, QJsonDocument *document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    *document = QJsonDocument::fromJson(bytes);
    return true;
}

// Owner-only, as the file may hold a password. A file system without
// permissions, or a file rewritten in place that another user owns, refuses
// this; the settings are saved all the same.
void restrictToOwner(QFileDevice &file)
{
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcConfig).noquote()
                << "Config.json: access not restricted to its owner:" << file.errorString();
}

// Puts the first `overwritten` bytes of the old content back and gives the
// file its old length again.
bool putBack(QFileDevice &file, const QByteArray &old, qint64 overwritten)
{
    qint64 done = 0;
    if (overwritten > 0 &&
        (!file.seek(0) || !FileWriting::writeAll(file, old.constData(), overwritten, &done)))
        return false;
    return file.size() == old.size() || file.resize(old.size());
}

// Replaced whole or not at all where the folder takes a temporary file beside
// the file. A folder that does not (an installation folder owned by an
// administrator, holding a file the user owns) gets the file rewritten in
// place rather than not at all.
bool saveFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qint64 done = 0;
        if (FileWriting::writeAll(file, data.constData(), data.size(), &done)) {
            restrictToOwner(file);
            if (file.commit())
                return true;
        }
        *error = file.errorString();
        return false; // the temporary file goes with `file`
    }
    QFile inPlace(path);
    if (!inPlace.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        *error = inPlace.exists() ? inPlace.errorString() : file.errorString();
        return false;
    }
    if (!ConfigFile::rewriteInPlace(inPlace, data, error))
        return false;
    restrictToOwner(inPlace);
    return true;
}

} // namespace

bool ConfigFile::rewriteInPlace(QFileDevice &file, const QByteArray &text, QString *error)
{
    if (!file.seek(0)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    const qint64 oldSize = old.size();
    const qint64 newSize = text.size();
    // Room for a longer text is taken first, as blanks past the old end: a
    // disk without it stops the save before any old byte is overwritten, and
    // the file still reads as the old text, JSON allowing white space after
    // the document.
    qint64 reserved = 0;
    bool written = newSize <= oldSize ||
            (file.seek(oldSize) &&
             FileWriting::writeAll(file, QByteArray(newSize - oldSize, ' ').constData(),
                                   newSize - oldSize, &reserved));
    // Then the text in one write over room the file already has. A shorter
    // text is padded with blanks to the old length, so that the file reads
    // as the new text before it is cut to it. A process killed between the
    // writes leaves the old settings or the new; only a kill inside the one
    // write of the text can leave neither.
    const QByteArray padded = text + QByteArray(qMax<qint64>(oldSize - newSize, 0), ' ');
    qint64 overwritten = 0;
    written = written && file.seek(0) &&
            FileWriting::writeAll(file, padded.constData(), padded.size(), &overwritten) &&
            (newSize >= oldSize || file.resize(newSize)) && file.flush();
    if (written)
        return true;
    *error = file.errorString();
    if (!putBack(file, old, qMin(overwritten, oldSize)))
        *error = QStringLiteral(
                         "%1; putting the old content back failed: %2; the file may be damaged")
                         .arg(*error, file.errorString());
    return false;
}

SysConfig::SysConfig() : m_strPath(QDir::currentPath()) { }

SysConfig::~SysConfig() = default;

SysConfig &SysConfig::getInstance()
{
    static JsonConfig instance;
    return instance;
}

void SysConfig::setPath(const QString &folder)
{
    m_strPath = folder;
}

void SysConfig::setHardVersion(const QString &text)
{
    hardVersion = text;
}

static bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool SysConfig::isMotorModel63(const QString &hardwareVersion) const
{
    int start = 0;
    while (start < hardwareVersion.size() && isAsciiLetter(hardwareVersion.at(start)))
        ++start;
    return m_63MotorModels.contains(hardwareVersion.mid(start));
}

bool SysConfig::isEnglish(const QString &text) const
{
    return std::all_of(text.cbegin(), text.cend(), isAsciiLetter);
}

float SysConfig::getfVolValue(int index)
{
    return m_fVolValues.value(index, 0.0f);
}

JsonConfig::JsonConfig() = default;

QString JsonConfig::configFilePath() const
{
    return QDir(m_strPath).filePath(QStringLiteral("Config.json"));
}

void JsonConfig::loadConfig()
{
    QJsonDocument document;
    if (!readJsonFile(configFilePath(), &document))
        writeWarning(s_topic, QStringLiteral("./Config.json open faild"));
    if (!document.isObject())
        writeWarning(s_topic, QStringLiteral("./Config.json error1"));
    loadSections(document.object());
    load63MotorModels();
}

// A section that is absent (or, mostly, not an object) keeps its values.
void JsonConfig::loadSections(const QJsonObject &root)
{
    for (const Section &section : configSections()) {
        const QJsonValue value = root.value(section.name);
        if (value.isObject() || (section.readWhenNotObject && root.contains(section.name)))
            readSection(*this, section, value.toObject());
    }
}

void JsonConfig::load63MotorModels()
{
    QJsonDocument document;
    if (!readJsonFile(QStringLiteral("./63MotorModel.json"), &document)) {
        writeWarning(s_topic, QStringLiteral("./63MotorModel.json open faild"));
        return;
    }
    if (!document.isObject()) {
        writeWarning(s_topic, QStringLiteral("./63MotorModel.json error1"));
        return;
    }
    const QJsonValue models = document.object().value(QStringLiteral("63MotorModel"));
    if (!models.isArray()) {
        writeWarning(s_topic, QStringLiteral("./63MotorModel.json error2"));
        return;
    }
    const QJsonArray list = models.toArray();
    for (const QJsonValue &model : list) {
        if (!model.isString())
            continue;
        m_63MotorModels.append(model.toString());
        writeDebug(s_topic, model.toString());
    }
}

QJsonObject JsonConfig::toJson() const
{
    QJsonObject root;
    for (const Section &section : configSections())
        root.insert(section.name, writeSection(*this, section));

    if (!bSavePwd) {
        QJsonObject user = root.value(QStringLiteral("CurrentUser")).toObject();
        user.insert(QStringLiteral("Password"), QString());
        root.insert(QStringLiteral("CurrentUser"), user);
    }
    return root;
}

// Config.json holds its old content or the whole new one, whatever fails. A
// failed save is an error in the run log and on Qt's warning output, which
// still shows when the save runs at exit.
void JsonConfig::saveConfig()
{
    const QByteArray data = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    QString error;
    if (!saveFile(configFilePath(), data, &error)) {
        const QString text = QStringLiteral("./Config.json save failed: %1 (%2)")
                                     .arg(error, QDir::toNativeSeparators(configFilePath()));
        writeError(s_topic, text);
        qCWarning(lcConfig).noquote() << text;
    }
}

/*
 * Converts between .xlsx zip archives and in-memory worksheets. Reading opens the archive with
 * QuaZip and follows the package relations: from the package root to the workbook part, then from
 * the workbook to its shared strings and to each worksheet. Each part is parsed with
 * QXmlStreamReader into XlsxWorksheet cells, and the caller's sheet list is replaced only after
 * every sheet has been read. Writing builds each part with QXmlStreamWriter into an in-memory zip:
 * content types, root relations, workbook, workbook relations, a fixed style sheet and one part
 * per sheet. The relation ids in the workbook match those in its relations part, and cell text
 * goes through the format's _xHHHH_ escape, so escapedText and unescapedText must stay inverses.
 */
#include "xlsxpackage.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

namespace XlsxPackage {

namespace {

// No part of a workbook we write comes near this; bigger ones are refused
// rather than read into memory.
const qint64 MaxPartSize = 64 * 1024 * 1024;

// Default namespace of the written workbook and worksheet parts; reading matches element names
// only and never checks this namespace.
const QString MainNamespace =
        QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
// On reading, a <sheet>'s id attribute counts only in this namespace; the workbook writer declares
// it with the prefix r.
const QString RelationNamespace =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// Default namespace of every written .rels part.
const QString PackageRelationNamespace =
        QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// ---- reading ----

struct Relation
{
    // Unique within one .rels part; read() maps a sheet's r:id to its part through it.
    QString id;
    // The full type URI; lookups match only its ending, as targetOfType does.
    QString type;
    QString target; // part name inside the archive, without a leading '/'
};

// Loads one archive entry into out, matching the name without regard to case. Size is checked
// twice: first the uncompressed size declared in the zip directory, then the bytes actually read.
// The read asks for one byte more than the limit, so an entry whose header understates its size is
// still caught. False when the entry is missing, too large or the zip reports an error after
// reading.
bool readPart(QuaZip &zip, const QString &name, QByteArray &out)
{
    if (!zip.setCurrentFile(name, QuaZip::csInsensitive))
        return false;
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info) || info.uncompressedSize > quint64(MaxPartSize))
        return false;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.read(MaxPartSize + 1);
    file.close();
    return file.getZipError() == 0 && out.size() <= MaxPartSize;
}

// The part's folder with its trailing slash, e.g. "xl/workbook.xml" -> "xl/"; empty for a part at
// the root and for the empty name that stands for the package itself.
QString folderOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relation target is relative to the folder of its source part, or
// absolute from the package root.
QString resolveTarget(const QString &sourcePart, const QString &target)
{
    // Example: source "xl/workbook.xml" with target "worksheets/sheet1.xml" gives
    // "xl/worksheets/sheet1.xml"; target "/xl/styles.xml" gives "xl/styles.xml".
    const QString path =
            target.startsWith(QLatin1Char('/')) ? target.mid(1) : folderOf(sourcePart) + target;
    // cleanPath folds "a/../b". Leading "../" steps that would climb above the root are then
    // dropped, so "../x.xml" from a root part becomes "x.xml" and the result does not start with
    // "../".
    QString clean = QDir::cleanPath(path);
    while (clean.startsWith(QLatin1String("../")))
        clean = clean.mid(3);
    return clean;
}

// Example: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels". The empty name gives "_rels/.rels",
// the package root's relations: lastIndexOf returns -1, and mid(0) of an empty string is empty.
QString relationsPartOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) +
            QStringLiteral(".rels");
}

// A missing or unreadable .rels part gives an empty list, not an error, so callers fall back on
// defaults or fail when a needed part is not found. Only <Relationship> elements are taken,
// whatever their namespace. A parse error part-way keeps the relations seen so far.
QVector<Relation> readRelations(QuaZip &zip, const QString &sourcePart)
{
    QVector<Relation> relations;
    QByteArray xml;
    if (!readPart(zip, relationsPartOf(sourcePart), xml))
        return relations;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // External targets point outside the package and name no archive entry, so they are
        // skipped.
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        relations.append(
                {attributes.value(QLatin1String("Id")).toString(),
                 attributes.value(QLatin1String("Type")).toString(),
                 resolveTarget(sourcePart, attributes.value(QLatin1String("Target")).toString())});
    }
    return relations;
}

// Matches only the ending of the type URI, so the URI's prefix does not matter; the first match
// wins, and an empty string means there is none.
QString targetOfType(const QVector<Relation> &relations, const QString &typeEnd)
{
    for (const Relation &relation : relations) {
        if (relation.type.endsWith(typeEnd))
            return relation.target;
    }
    return QString();
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Whether _xHHHH, an escape without its closing underscore, starts at
// position i.
bool isEscapeHeadAt(const QString &text, int i)
{
    // Needs six characters from i: '_', 'x', then four hex digits of either case.
    if (i + 6 > text.size() || text.at(i) != QLatin1Char('_') || text.at(i + 1) != QLatin1Char('x'))
        return false;
    for (int k = i + 2; k < i + 6; ++k) {
        if (!isHexDigit(text.at(k)))
            return false;
    }
    return true;
}

// Whether the workbook format's escape _xHHHH_ starts at position i.
bool isEscapeAt(const QString &text, int i)
{
    // Seven characters in all; e.g. "_x0041_" at 0 is an escape, while "_x0041" at the very end of
    // the text is not.
    return isEscapeHeadAt(text, i) && i + 6 < text.size() && text.at(i + 6) == QLatin1Char('_');
}

// A text as it was before escaping: each _xHHHH_, read from the left, is
// the UTF-16 code HHHH (so _x005F_x0041_ is the text _x0041_).
QString unescapedText(const QString &text)
{
    // Without "_x" no escape can occur, so the text is returned as it is.
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        if (isEscapeAt(text, i)) {
            // Four hex digits always fit a ushort, so the conversion cannot fail once isEscapeAt
            // has matched. Skipping all seven characters means an escape's closing underscore
            // never begins the next escape.
            out += QChar(ushort(text.midRef(i + 2, 4).toUShort(nullptr, 16)));
            i += 7;
        } else {
            out += text.at(i++);
        }
    }
    return out;
}

// The text of a string item (<si> or <is>): its <t> elements, plain or in
// rich-text runs; phonetic hints (<rPh>) are not part of the text.
QString readStringItem(QXmlStreamReader &reader)
{
    // Called just after the <si> or <is> start tag, so depth starts at 1 and the loop stops right
    // after the matching end tag. phoneticDepth holds the depth of an open <rPh>. While it is
    // nonzero, a <t> is counted like any other child and its text is dropped.
    QString text;
    int depth = 1;
    int phoneticDepth = 0;
    while (depth > 0 && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("t") && phoneticDepth == 0) {
            // readElementText consumes the </t> end tag itself, so depth is left unchanged for it;
            // IncludeChildElements takes the text of nested elements instead of failing on them.
            text += unescapedText(reader.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (reader.isStartElement()) {
            ++depth;
            if (reader.name() == QLatin1String("rPh"))
                phoneticDepth = depth;
        } else if (reader.isEndElement()) {
            // Leaving the <rPh> element ends the phonetic section.
            if (depth == phoneticDepth)
                phoneticDepth = 0;
            --depth;
        }
    }
    return text;
}

// An empty part name means the workbook has no shared strings, which is not an error. Otherwise
// the list gains one entry per <si>, in document order, so a cell's 's' index is a position in it.
bool readSharedStrings(QuaZip &zip, const QString &part, QStringList &strings)
{
    if (part.isEmpty())
        return true;
    QByteArray xml;
    if (!readPart(zip, part, xml))
        return false;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("si"))
            strings << readStringItem(reader);
    }
    // A malformed part fails the whole read.
    return !reader.hasError();
}

// A <c> element before interpretation; the flags tell an absent <v> or <is> from an empty one.
struct RawCell
{
    // The t attribute; empty when absent, which cellValue reads as a number.
    QString type;
    QString value; // <v>
    QString inlineText; // <is>
    bool hasValue = false;
    bool hasInline = false;
};

// Called on a <c> start tag. readNextStartElement returns false at </c>, so the reader is left on
// the cell's end tag. Unknown children are skipped whole.
RawCell readRawCell(QXmlStreamReader &reader)
{
    RawCell cell;
    cell.type = reader.attributes().value(QLatin1String("t")).toString();
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("v")) {
            cell.value = reader.readElementText();
            cell.hasValue = true;
        } else if (reader.name() == QLatin1String("is")) {
            cell.inlineText = readStringItem(reader);
            cell.hasInline = true;
        } else {
            reader.skipCurrentElement();
        }
    }
    return cell;
}

// Maps the cell type to a QVariant: 'inlineStr' gives its <is> text, 's' the shared string at
// index <v>, 'b' true only for "1", no type or 'n' a double, and any other type the raw <v> text.
// An absent value, an unparsable number or a shared index out of range gives an invalid QVariant,
// i.e. an empty cell.
QVariant cellValue(const RawCell &cell, const QStringList &shared)
{
    if (cell.type == QLatin1String("inlineStr"))
        return cell.hasInline ? QVariant(cell.inlineText) : QVariant();
    if (!cell.hasValue)
        return QVariant();
    if (cell.type == QLatin1String("s")) {
        bool ok = false;
        const int index = cell.value.trimmed().toInt(&ok);
        // Example: with three shared strings, <v>2</v> gives the third one and <v>3</v> an empty
        // cell.
        return ok && index >= 0 && index < shared.size() ? QVariant(shared.at(index)) : QVariant();
    }
    if (cell.type == QLatin1String("b"))
        return QVariant(cell.value.trimmed() == QLatin1String("1"));
    if (cell.type.isEmpty() || cell.type == QLatin1String("n")) {
        bool ok = false;
        const double number = cell.value.trimmed().toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    return QVariant(cell.value); // "str", "e", "d": as text
}

// A <c> without an r attribute takes the next column of the current row, and a <row> without one
// follows the previous row; e.g. <row r="4"> followed by two bare <c> fills A4 and B4.
bool readSheet(const QByteArray &xml, const QStringList &shared, XlsxWorksheet &sheet)
{
    QXmlStreamReader reader(xml);
    int row = 0;
    int column = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("row")) {
            bool ok = false;
            const int number = attributes.value(QLatin1String("r")).toInt(&ok);
            row = ok ? number : row + 1;
            column = 0;
        } else if (reader.name() == QLatin1String("c")) {
            int cellRow = row;
            int cellColumn = column + 1;
            // An r attribute that parseCell rejects fails the whole sheet rather than being placed
            // at a guessed position.
            if (attributes.hasAttribute(QLatin1String("r")) &&
                !parseCell(attributes.value(QLatin1String("r")).toString(), cellRow, cellColumn))
                return false;
            // Positions taken from <row r> or counted past the previous cell are not range-checked
            // by parseCell, so they are checked here; a row below 1 fails too.
            if (cellRow < 1 || cellRow > XlsxWorksheet::MaxRows ||
                cellColumn > XlsxWorksheet::MaxColumns)
                return false;
            row = cellRow;
            column = cellColumn;
            // setCell drops invalid values and empty texts, so blank cells leave no entry in the
            // sheet.
            sheet.setCell(row, column, cellValue(readRawCell(reader), shared));
        }
    }
    return !reader.hasError();
}

// One <sheet> of the workbook's sheet list: its display name and the r:id naming its part in the
// workbook relations.
struct SheetEntry
{
    QString name;
    QString relationId;
};

// Reads every <sheet> element in document order; on a parse error the list is emptied rather than
// returned in part.
QVector<SheetEntry> readSheetList(const QByteArray &xml)
{
    QVector<SheetEntry> entries;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("sheet"))
            continue;
        SheetEntry entry;
        // Attributes are matched by local name; only id must also carry the relationships
        // namespace, so an id attribute without it is ignored.
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            if (attribute.name() == QLatin1String("name"))
                entry.name = attribute.value().toString();
            else if (attribute.name() == QLatin1String("id") &&
                     attribute.namespaceUri() == RelationNamespace)
                entry.relationId = attribute.value().toString();
        }
        entries.append(entry);
    }
    if (reader.hasError())
        entries.clear();
    return entries;
}

// Looks up the officeDocument relation of the package root (the empty part name, whose relations
// live in "_rels/.rels") and falls back on "xl/workbook.xml" when there is none.
QString workbookPart(QuaZip &zip)
{
    const QString part =
            targetOfType(readRelations(zip, QString()), QStringLiteral("/officeDocument"));
    return part.isEmpty() ? QStringLiteral("xl/workbook.xml") : part;
}

// ---- writing ----

bool isXmlChar(QChar c)
{
    const ushort u = c.unicode();
    return u >= 0x20 || u == '\t' || u == '\n' || u == '\r';
}

// XML 1.0 cannot carry most control characters; they are left out.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isXmlChar(c))
            out += c;
    }
    return out;
}

// Whether the UTF-16 code at position i comes back as it is from XML text:
// not a control character other than tab and line feed (a reader turns a
// carriage return into a line feed), not U+FFFE or U+FFFF, not half of a
// surrogate pair without its other half.
bool isXmlCodeAt(const QString &text, int i)
{
    const QChar c = text.at(i);
    // A surrogate half passes only beside its partner, so a complete pair is written as it is and
    // a lone half is escaped.
    if (c.isHighSurrogate())
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i > 0 && text.at(i - 1).isHighSurrogate();
    return isXmlChar(c) && c != QLatin1Char('\r') && c.unicode() < 0xFFFE;
}

// Whether the code at i is written starting with an underscore: it is one,
// or it is written as an escape.
bool isWrittenWithUnderscoreAt(const QString &text, int i)
{
    return text.at(i) == QLatin1Char('_') || !isXmlCodeAt(text, i);
}

// Whether the underscore at i, written as it is, would start an escape in
// the written text: _xHHHH followed by what is written with an underscore
// (_xABCD before a control character would come out as _xABCD_x0001_).
bool startsWrittenEscapeAt(const QString &text, int i)
{
    return isEscapeHeadAt(text, i) && i + 6 < text.size() && isWrittenWithUnderscoreAt(text, i + 6);
}

// A cell text in the workbook format's escape: a code XML cannot carry is
// written _xHHHH_, and an underscore that would start such an escape in the
// written text is written _x005F_, so that reading gives back every text.
QString escapedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Codes are padded to four upper-case hex digits. Example: the text "_x0041_" becomes
        // "_x005F_x0041_", which unescapedText turns back into "_x0041_". A tab passes unchanged,
        // while U+0001 becomes "_x0001_".
        if (!isXmlCodeAt(text, i) || startsWrittenEscapeAt(text, i))
            out += QStringLiteral("_x%1_").arg(QString::number(text.at(i).unicode(), 16).toUpper(),
                                               4, QLatin1Char('0'));
        else
            out += text.at(i);
    }
    return out;
}

// Only these types are written as numbers; every other type, a QString holding digits included, is
// written as text by writeCell.
bool isNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Writes one <c> with its A1 reference. A bool gets t="b" with 0 or 1, a number an untyped <v>,
// and anything else inline text, so no shared strings part is needed.
void writeCell(QXmlStreamWriter &writer, int row, int column, const QVariant &value)
{
    writer.writeStartElement(QStringLiteral("c"));
    writer.writeAttribute(QStringLiteral("r"), cellName(row, column));
    if (value.userType() == QMetaType::Bool) {
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
        writer.writeTextElement(QStringLiteral("v"),
                                value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (isNumber(value)) {
        writer.writeTextElement(
                QStringLiteral("v"),
                QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    } else {
        // Text stays text: "007" must not come back as the number 7.
        writer.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
        writer.writeStartElement(QStringLiteral("is"));
        writer.writeStartElement(QStringLiteral("t"));
        // xml:space="preserve" marks leading and trailing spaces in the text as significant.
        writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        writer.writeCharacters(escapedText(value.toString()));
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// One XML part: the declaration, the root element in its default
// namespace, the body.
QByteArray xmlPart(const QString &root, const QString &ns,
                   const std::function<void(QXmlStreamWriter &)> &body)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument(QStringLiteral("1.0"), true);
    writer.writeStartElement(root);
    writer.writeDefaultNamespace(ns);
    // The body runs inside the open root element, so the default namespace declared just before
    // applies to everything it writes.
    body(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

QByteArray sheetXml(const XlsxWorksheet &sheet)
{
    return xmlPart(QStringLiteral("worksheet"), MainNamespace, [&sheet](QXmlStreamWriter &writer) {
        writer.writeEmptyElement(QStringLiteral("dimension"));
        // The dimension covers A1 to the last used row and column; an empty sheet still gets "A1".
        // Example: cells at B3 and D2 give "A1:D3".
        const int lastRow = qMax(1, sheet.lastUsedRow());
        const int lastColumn = qMax(1, sheet.lastUsedColumn());
        writer.writeAttribute(QStringLiteral("ref"),
                              lastRow == 1 && lastColumn == 1
                                      ? QStringLiteral("A1")
                                      : QStringLiteral("A1:") + cellName(lastRow, lastColumn));
        writer.writeStartElement(QStringLiteral("sheetData"));
        int openRow = 0;
        const XlsxWorksheet::CellMap &cells = sheet.cells();
        // cells() is ordered by (row, column), so each row's cells come together and in column
        // order. A new <row> opens whenever the row changes, after the previous one is closed.
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            if (it.key().first != openRow) {
                // openRow 0 means no row is open yet, since rows start at 1.
                if (openRow)
                    writer.writeEndElement();
                openRow = it.key().first;
                writer.writeStartElement(QStringLiteral("row"));
                writer.writeAttribute(QStringLiteral("r"), QString::number(openRow));
            }
            writeCell(writer, it.key().first, it.key().second, it.value());
        }
        if (openRow)
            writer.writeEndElement();
        writer.writeEndElement(); // sheetData
    });
}

QByteArray workbookXml(const Sheets &sheets)
{
    return xmlPart(QStringLiteral("workbook"), MainNamespace, [&sheets](QXmlStreamWriter &writer) {
        // Declares the prefix r on the root, so each sheet's r:id below is written with it.
        writer.writeNamespace(RelationNamespace, QStringLiteral("r"));
        writer.writeStartElement(QStringLiteral("sheets"));
        // Sheet i gets sheetId i+1 and r:id "rId(i+1)", the id write() gives the i-th worksheet
        // relation; the two numberings must stay in step.
        for (size_t i = 0; i < sheets.size(); ++i) {
            const QString number = QString::number(i + 1);
            const QString name = sheets[i]->name();
            writer.writeEmptyElement(QStringLiteral("sheet"));
            // An empty name is replaced by "Sheet" plus the sheet's number, e.g. "Sheet2".
            writer.writeAttribute(QStringLiteral("name"),
                                  name.isEmpty() ? QStringLiteral("Sheet") + number
                                                 : xmlText(name));
            writer.writeAttribute(QStringLiteral("sheetId"), number);
            writer.writeAttribute(RelationNamespace, QStringLiteral("id"),
                                  QStringLiteral("rId") + number);
        }
        writer.writeEndElement();
    });
}

// Targets are written as given, relative to the folder of the part that the .rels belongs to.
QByteArray relationsXml(const QVector<Relation> &relations)
{
    return xmlPart(QStringLiteral("Relationships"), PackageRelationNamespace,
                   [&relations](QXmlStreamWriter &writer) {
                       for (const Relation &relation : relations) {
                           writer.writeEmptyElement(QStringLiteral("Relationship"));
                           writer.writeAttribute(QStringLiteral("Id"), relation.id);
                           writer.writeAttribute(QStringLiteral("Type"), relation.type);
                           writer.writeAttribute(QStringLiteral("Target"), relation.target);
                       }
                   });
}

QString relationType(const char *kind)
{
    return QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") +
            QLatin1String(kind);
}

// The defaults cover every .rels and .xml entry, and the overrides give the workbook, the styles
// and each worksheet their own types. The part names here must match the entries that write()
// adds.
QByteArray contentTypesXml(size_t sheetCount)
{
    const QString base = QStringLiteral("application/vnd.openxmlformats-");
    const QString ns =
            QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
    return xmlPart(QStringLiteral("Types"), ns, [&base, sheetCount](QXmlStreamWriter &writer) {
        auto entry = [&writer](const QString &kind, const QString &key, const QString &value,
                               const QString &type) {
            writer.writeEmptyElement(kind);
            writer.writeAttribute(key, value);
            writer.writeAttribute(QStringLiteral("ContentType"), type);
        };
        const QString extension = QStringLiteral("Extension");
        const QString partName = QStringLiteral("PartName");
        entry(QStringLiteral("Default"), extension, QStringLiteral("rels"),
              base + QStringLiteral("package.relationships+xml"));
        entry(QStringLiteral("Default"), extension, QStringLiteral("xml"),
              QStringLiteral("application/xml"));
        entry(QStringLiteral("Override"), partName, QStringLiteral("/xl/workbook.xml"),
              base + QStringLiteral("officedocument.spreadsheetml.sheet.main+xml"));
        entry(QStringLiteral("Override"), partName, QStringLiteral("/xl/styles.xml"),
              base + QStringLiteral("officedocument.spreadsheetml.styles+xml"));
        for (size_t i = 0; i < sheetCount; ++i)
            entry(QStringLiteral("Override"), partName,
                  QStringLiteral("/xl/worksheets/sheet%1.xml").arg(i + 1),
                  base + QStringLiteral("officedocument.spreadsheetml.worksheet+xml"));
    });
}

// The least style sheet the spreadsheet applications accept: one font, the
// two mandatory fills, one border, one cell format.
const char StylesXml[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
        "</cellStyleXfs>"
        "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
        "xfId=\"0\"/></cellXfs>"
        "</styleSheet>";

// Succeeds only when every byte was accepted and the zip reports no error once the entry is
// closed.
bool addPart(QuaZip &zip, const QString &name, const QByteArray &data)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
        return false;
    const bool written = file.write(data) == data.size();
    file.close();
    return written && file.getZipError() == 0;
}

} // namespace

bool parseCell(const QString &reference, int &row, int &column)
{
    int i = 0;
    const int size = reference.size();
    // An optional '$' is skipped before the letters and again before the digits, so "$B3", "B$3"
    // and "$B$3" all parse.
    auto skipDollar = [&] {
        if (i < size && reference.at(i) == QLatin1Char('$'))
            ++i;
    };
    skipDollar();
    qint64 col = 0;
    const int lettersStart = i;
    // At most three letters of either case, read in base 26 with A = 1: "XFD" gives 24*676 + 6*26
    // + 4 = 16384, the last column. A fourth letter ends this loop and then fails the digit check
    // below.
    while (i < size && reference.at(i).toUpper() >= QLatin1Char('A') &&
           reference.at(i).toUpper() <= QLatin1Char('Z') && i - lettersStart < 3) {
        col = col * 26 + (reference.at(i).toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i == lettersStart)
        return false;
    skipDollar();
    qint64 number = 0;
    const int digitsStart = i;
    // At most seven digits, which keeps number small; an eighth digit leaves i short of size, and
    // the check below fails.
    while (i < size && reference.at(i) >= QLatin1Char('0') && reference.at(i) <= QLatin1Char('9') &&
           i - digitsStart < 7) {
        number = number * 10 + (reference.at(i).unicode() - '0');
        ++i;
    }
    // The reference must end right after its digits. Row 0, and a row or column beyond the sheet
    // limits, are refused.
    if (i == digitsStart || i != size || number < 1 || number > XlsxWorksheet::MaxRows ||
        col > XlsxWorksheet::MaxColumns)
        return false;
    row = int(number);
    column = int(col);
    return true;
}

// Base 26 without a zero letter: column 28 first takes 'B' from 27 % 26, then c = 27 / 26 = 1
// gives 'A', so row 5 gives "AB5". A column below 1 gives no letters.
QString cellName(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// Any unreadable part fails the whole read. sheets is assigned only at the end, so the caller's
// list is untouched on failure.
bool read(const QString &fileName, Sheets &sheets)
{
    QuaZip zip(fileName);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    const QString bookPart = workbookPart(zip);
    QByteArray bookXml;
    if (!readPart(zip, bookPart, bookXml))
        return false;
    const QVector<Relation> relations = readRelations(zip, bookPart);
    QStringList shared;
    // Shared strings are read before any sheet, because cells of type 's' index into them.
    if (!readSharedStrings(zip, targetOfType(relations, QStringLiteral("/sharedStrings")), shared))
        return false;
    // Maps each relation id to its resolved part name for the sheet lookup below; QHash::value
    // gives an empty name for an unknown id.
    QHash<QString, QString> partOfId;
    for (const Relation &relation : relations)
        partOfId.insert(relation.id, relation.target);

    Sheets read;
    for (const SheetEntry &entry : readSheetList(bookXml)) {
        QByteArray xml;
        // Each sheet keeps the name from the workbook's sheet list.
        auto sheet = std::make_unique<XlsxWorksheet>(entry.name);
        if (!readPart(zip, partOfId.value(entry.relationId), xml) ||
            !readSheet(xml, shared, *sheet))
            return false;
        read.push_back(std::move(sheet));
    }
    sheets = std::move(read);
    return true;
}

// Builds the archive in a QBuffer and returns its bytes. Worksheets take the relation ids
// rId1..rIdN and styles rId(N+1), matching workbookXml; e.g. two sheets give rId1 and rId2, and
// rId3 goes to styles. Every part name here must agree with contentTypesXml.
QByteArray write(const Sheets &sheets)
{
    QVector<Relation> bookRelations;
    for (size_t i = 0; i < sheets.size(); ++i)
        bookRelations.append({QStringLiteral("rId%1").arg(i + 1), relationType("worksheet"),
                              QStringLiteral("worksheets/sheet%1.xml").arg(i + 1)});
    bookRelations.append({QStringLiteral("rId%1").arg(sheets.size() + 1), relationType("styles"),
                          QStringLiteral("styles.xml")});
    // The package root points at the workbook through its one officeDocument relation.
    const QVector<Relation> rootRelations = {{QStringLiteral("rId1"),
                                              relationType("officeDocument"),
                                              QStringLiteral("xl/workbook.xml")}};

    QBuffer buffer;
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    // && stops at the first part that fails, and the sheet loop below also stops once ok is false.
    bool ok = addPart(zip, QStringLiteral("[Content_Types].xml"), contentTypesXml(sheets.size())) &&
            addPart(zip, QStringLiteral("_rels/.rels"), relationsXml(rootRelations)) &&
            addPart(zip, QStringLiteral("xl/workbook.xml"), workbookXml(sheets)) &&
            addPart(zip, QStringLiteral("xl/_rels/workbook.xml.rels"),
                    relationsXml(bookRelations)) &&
            addPart(zip, QStringLiteral("xl/styles.xml"), QByteArray(StylesXml));
    for (size_t i = 0; ok && i < sheets.size(); ++i)
        ok = addPart(zip, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                     sheetXml(*sheets[i]));
    // close() finishes the archive, so the buffer is complete only after it, and the zip error is
    // checked once more.
    zip.close();
    if (!ok || zip.getZipError() != 0)
        return QByteArray();
    return buffer.data();
}

} // namespace XlsxPackage

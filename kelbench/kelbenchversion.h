#ifndef KELBENCHVERSION_H
#define KELBENCHVERSION_H

#include <QString>

// The program's name and version as the window title and the about box show them.
namespace KelbenchVersion {

inline QString programName()
{
    return QStringLiteral("Kelbench");
}

inline QString version()
{
    return QStringLiteral("V1.1.4.b5");
}

inline QString windowTitle()
{
    return programName() + QStringLiteral(" 一体化电机调试工具") + version();
}

inline QString nameAndVersion()
{
    return programName() + QLatin1Char(' ') + version();
}

} // namespace KelbenchVersion

// Registers the program's images (":/Skin/..."), which live in a static library.
void initKelbenchResources();

#endif // KELBENCHVERSION_H

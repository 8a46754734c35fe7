#include "kelbenchversion.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
void initKelbenchResources()
{
    Q_INIT_RESOURCE(kelbench);
}

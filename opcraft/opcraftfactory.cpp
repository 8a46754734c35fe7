#include "opcraftfactory.h"

#include "operationjson.h"

using OperationJson::intOr;

namespace {

using Builder = AbstractMotorOperation *(*)(OpcraftFactory *, const QJsonObject &, QObject *);

struct OperationType
{
    const char *name;
    Builder build;
};

constexpr char typeKey[] = "Type";
constexpr char layerKey[] = "Layer";
constexpr char controlWordKey[] = "ControlWord";
constexpr char stepsKey[] = "Steps";
constexpr char posKey[] = "Pos";

// A type whose create operation takes only the parent.
template<auto create>
AbstractMotorOperation *withoutKeys(OpcraftFactory *factory, const QJsonObject &, QObject *parent)
{
    return (factory->*create)(parent);
}

// A type whose create operation takes one integer key.
template<auto create, const char *key, int nDefault>
AbstractMotorOperation *withIntKey(OpcraftFactory *factory, const QJsonObject &json,
                                   QObject *parent)
{
    return (factory->*create)(parent, intOr(json, QLatin1String(key), nDefault));
}

// "ParamId" is required and names a 16-bit register; "ParamBytes", when it is
// a number, must be a register value width of 1 to 4 bytes.
bool readParamKeys(const QJsonObject &json, int &nParamId, int &nParamBytes)
{
    if (!OperationJson::readInt(json, QStringLiteral("ParamId"), nParamId) || nParamId < 0 ||
        nParamId > 0xFFFF)
        return false;
    const QString bytesKey = QStringLiteral("ParamBytes");
    nParamBytes = 4;
    if (!json.value(bytesKey).isDouble())
        return true;
    return OperationJson::readInt(json, bytesKey, nParamBytes) && nParamBytes >= 1 &&
            nParamBytes <= 4;
}

AbstractMotorOperation *readMotorParam(OpcraftFactory *factory, const QJsonObject &json,
                                       QObject *parent)
{
    int nParamId = 0;
    int nParamBytes = 4;
    if (!readParamKeys(json, nParamId, nParamBytes))
        return nullptr;
    return factory->createReadMotorParamOperation(
            parent, nParamId, nParamBytes, json.value(QStringLiteral("ReadOnly")).toBool(false));
}

AbstractMotorOperation *writeMotorParam(OpcraftFactory *factory, const QJsonObject &json,
                                        QObject *parent)
{
    int nParamId = 0;
    int nParamBytes = 4;
    if (!readParamKeys(json, nParamId, nParamBytes))
        return nullptr;
    return factory->createWriteMotorParamOperation(parent, nParamId, nParamBytes,
                                                   intOr(json, QStringLiteral("ParamVal"), 0));
}

AbstractMotorOperation *waitForMotionStoped(OpcraftFactory *factory, const QJsonObject &json,
                                            QObject *parent)
{
    return factory->createWaitForMotionStoped(parent,
                                              intOr(json, QStringLiteral("QueryIntervalMS"), 100),
                                              intOr(json, QStringLiteral("TimeoutMS"), 2000));
}

using F = OpcraftFactory;

const OperationType operationTypes[] = {
        {"ReadMotorParam", readMotorParam},
        {"WriteMotorParam", writeMotorParam},
        {"SaveMotorParam", withIntKey<&F::createSaveMotorParamOperation, typeKey, 0>},
        {"RecoverMotorParam", withIntKey<&F::createRecoverMotorParamOperation, typeKey, 0>},
        {"ReadHardwareVersion", withoutKeys<&F::createReadHardwareVersionOperation>},
        {"ReadSoftwareVersion", withIntKey<&F::createReadSoftwareVersionOperation, layerKey, 3>},
        {"ReadSerialNumber", withoutKeys<&F::createReadSerialNumberOperation>},
        {"GenericReboot", withoutKeys<&F::createGenericRebootOperation>},
        {"SaveAsHome", withoutKeys<&F::createSaveAsHomeOperation>},
        {"SaveAsZero", withoutKeys<&F::createSaveAsZeroOperation>},
        {"WriteControlWord", withIntKey<&F::createWriteControlWordOperation, controlWordKey, 2>},
        {"MotorMove", withIntKey<&F::createMotorMoveOperation, stepsKey, 0>},
        {"MotorGoto", withIntKey<&F::createMotorGotoOperation, posKey, 0>},
        {"MotorGohome", withoutKeys<&F::createMotorGohomeOperation>},
        {"QueryMotionState", withoutKeys<&F::createQueryMotionStateOperation>},
        {"WaitForMotionStoped", waitForMotionStoped},
};

} // namespace

OpcraftFactory::OpcraftFactory(QObject *parent) : QObject(parent) { }

AbstractMotorOperation *OpcraftFactory::createMotorOperation(const QJsonObject &json,
                                                             QObject *parent)
{
    const QString typeKey = QStringLiteral("OperationType");
    if (!json.contains(typeKey))
        return nullptr;
    const QString type = json.value(typeKey).toString();
    for (const OperationType &entry : operationTypes) {
        if (type == QLatin1String(entry.name))
            return entry.build(this, json, parent);
    }
    return nullptr;
}

CalibrateOperationFactory::CalibrateOperationFactory(QObject *parent) : QObject(parent) { }

AdvancedMotorOperationFactory::AdvancedMotorOperationFactory(QObject *parent) : QObject(parent) { }

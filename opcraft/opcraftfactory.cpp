/*
 * Turns an operation JSON object into a concrete operation. createMotorOperation looks up the
 * "OperationType" string in a fixed table. Each entry's builder reads and range-checks its keys
 * through KeyReader, then calls the matching virtual create method, so the protocol subclass still
 * chooses the concrete class. A refused key or an unknown type yields null, and the builders never
 * call create with a refused value.
 */
#include "opcraftfactory.h"

#include "operationjson.h"

using OperationJson::IntKey;
using OperationJson::KeyReader;

namespace {

using Builder = AbstractMotorOperation *(*)(OpcraftFactory *, const KeyReader &, QObject *);

// Pairs one JSON type name with the builder that reads its keys; the name is compared exactly,
// case included.
struct OperationType
{
    const char *name;
    Builder build;
};

using OperationJson::kInt32Max;
using OperationJson::kInt32Min;
using OperationJson::kParamBytesKey;

// Save and restore type, software layer: selectors (0 or another value, a
// layer number), not register values.
constexpr IntKey typeKey{"Type", 0, kInt32Min, kInt32Max};
// The default of 3 is the application layer, as in ReadSoftwareVersionOperation.
constexpr IntKey layerKey{"Layer", 3, kInt32Min, kInt32Max};
// The 16-bit control word register.
constexpr IntKey controlWordKey{"ControlWord", 2, 0, 0xFFFF};
// A register number.
constexpr IntKey paramIdKey{"ParamId", 0, 0, 0xFFFF};
// Times in milliseconds.
constexpr IntKey queryIntervalKey{"QueryIntervalMS", 100, 0, kInt32Max};
// Zero is accepted for both times; a zero interval still sleeps 1 ms per poll in
// WaitForMotionStoped::exec.
constexpr IntKey timeoutKey{"TimeoutMS", 2000, 0, kInt32Max};

// A type whose create operation takes only the parent.
template<auto create>
AbstractMotorOperation *withoutKeys(OpcraftFactory *factory, const KeyReader &, QObject *parent)
{
    // Calls the member-function pointer given as the template argument, so one function template
    // serves every parameterless type.
    return (factory->*create)(parent);
}

// A type whose create operation takes one integer key.
template<auto create, const IntKey &key>
AbstractMotorOperation *withIntKey(OpcraftFactory *factory, const KeyReader &keys, QObject *parent)
{
    // An empty value means the key was refused; create is then never called and the builder
    // returns null.
    const std::optional<int> value = keys.optional(key);
    return value ? (factory->*create)(parent, *value) : nullptr;
}

struct ParamKeys
{
    int nParamId = 0;
    int nParamBytes = kParamBytesKey.nDefault;
};

// "ParamId" is required.
std::optional<ParamKeys> readParamKeys(const KeyReader &keys)
{
    // An absent ParamId refuses the whole object, while ParamBytes may be left out.
    const std::optional<int> paramId = keys.required(paramIdKey);
    if (!paramId)
        return std::nullopt;
    const std::optional<int> paramBytes = keys.optional(kParamBytesKey);
    if (!paramBytes)
        return std::nullopt;
    return ParamKeys{*paramId, *paramBytes};
}

AbstractMotorOperation *readMotorParam(OpcraftFactory *factory, const KeyReader &keys,
                                       QObject *parent)
{
    const std::optional<ParamKeys> param = readParamKeys(keys);
    if (!param)
        return nullptr;
    // ReadOnly bypasses KeyReader: a missing or non-boolean value reads as false and is never a
    // refusal.
    return factory->createReadMotorParamOperation(
            parent, param->nParamId, param->nParamBytes,
            keys.json().value(QStringLiteral("ReadOnly")).toBool(false));
}

// The value must fit the declared width: bits beyond it would be cut off.
AbstractMotorOperation *writeMotorParam(OpcraftFactory *factory, const KeyReader &keys,
                                        QObject *parent)
{
    const std::optional<ParamKeys> param = readParamKeys(keys);
    if (!param)
        return nullptr;
    // The value's allowed range comes from the width just read, which is why the param keys are
    // read first.
    const std::optional<int> value =
            keys.optional(OperationJson::registerValueKey("ParamVal", param->nParamBytes));
    if (!value)
        return nullptr;
    return factory->createWriteMotorParamOperation(parent, param->nParamId, param->nParamBytes,
                                                   *value);
}

AbstractMotorOperation *waitForMotionStoped(OpcraftFactory *factory, const KeyReader &keys,
                                            QObject *parent)
{
    const std::optional<int> queryInterval = keys.optional(queryIntervalKey);
    const std::optional<int> timeout = keys.optional(timeoutKey);
    // Both keys are read before either is checked; if either is refused, the result is null.
    if (!queryInterval || !timeout)
        return nullptr;
    return factory->createWaitForMotionStoped(parent, *queryInterval, *timeout);
}

using F = OpcraftFactory;

// Types absent from this table, such as the online test, alarm, self check, serial number write
// and PI move, cannot be built from JSON and always come back null.
const OperationType operationTypes[] = {
        {"ReadMotorParam", readMotorParam},
        {"WriteMotorParam", writeMotorParam},
        {"SaveMotorParam", withIntKey<&F::createSaveMotorParamOperation, typeKey>},
        {"RecoverMotorParam", withIntKey<&F::createRecoverMotorParamOperation, typeKey>},
        {"ReadHardwareVersion", withoutKeys<&F::createReadHardwareVersionOperation>},
        {"ReadSoftwareVersion", withIntKey<&F::createReadSoftwareVersionOperation, layerKey>},
        {"ReadSerialNumber", withoutKeys<&F::createReadSerialNumberOperation>},
        {"GenericReboot", withoutKeys<&F::createGenericRebootOperation>},
        {"SaveAsHome", withoutKeys<&F::createSaveAsHomeOperation>},
        {"SaveAsZero", withoutKeys<&F::createSaveAsZeroOperation>},
        {"WriteControlWord", withIntKey<&F::createWriteControlWordOperation, controlWordKey>},
        {"MotorMove", withIntKey<&F::createMotorMoveOperation, OperationJson::kStepsKey>},
        {"MotorGoto", withIntKey<&F::createMotorGotoOperation, OperationJson::kPosKey>},
        {"MotorGohome", withoutKeys<&F::createMotorGohomeOperation>},
        {"QueryMotionState", withoutKeys<&F::createQueryMotionStateOperation>},
        {"WaitForMotionStoped", waitForMotionStoped},
};

} // namespace

OpcraftFactory::OpcraftFactory(QObject *parent) : QObject(parent) { }

AbstractMotorOperation *OpcraftFactory::createMotorOperation(const QJsonObject &json,
                                                             QObject *parent)
{
    // Same lookup, with a null refusal pointer.
    return createMotorOperation(json, parent, nullptr);
}

AbstractMotorOperation *OpcraftFactory::createMotorOperation(const QJsonObject &json,
                                                             QObject *parent,
                                                             OperationJson::KeyRefusal *refusal)
{
    // Inside this function, this local QString hides the namespace's IntKey of the same name.
    const QString typeKey = QStringLiteral("OperationType");
    // A missing type key returns null before any KeyReader exists, so nothing reaches refusal; a
    // non-string type becomes an empty string and matches no entry.
    if (!json.contains(typeKey))
        return nullptr;
    const QString type = json.value(typeKey).toString();
    for (const OperationType &entry : operationTypes) {
        if (type == QLatin1String(entry.name))
            return entry.build(this, KeyReader(json, type, refusal), parent);
    }
    return nullptr;
}

CalibrateOperationFactory::CalibrateOperationFactory(QObject *parent) : QObject(parent) { }

AdvancedMotorOperationFactory::AdvancedMotorOperationFactory(QObject *parent) : QObject(parent) { }

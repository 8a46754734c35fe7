// The flag, flag-enumeration and flag-integer row types of the variant
// manager: one manager of each per variant manager, whose sub-rows become
// variant rows too, so the variant editor factory edits each item (check
// box, combo box, spin box).
#include "qtflagpropertymanager.h"

#include <qtvariantproperty.h>

namespace {

// All three flag managers share this "flagNames" attribute: each converts to
// QtAbstractFlagPropertyManager, so one binding to flagNames and setFlagNames serves them all.
QtVariantAttribute flagNamesAttribute(QtAbstractFlagPropertyManager *manager)
{
    using M = QtAbstractFlagPropertyManager;
    return qtAttribute(QStringLiteral("flagNames"), manager, &M::flagNames, &M::setFlagNames);
}

// One overload per manager type, since the itemBits member pointers are taken from that type.
QtVariantAttribute itemBitsAttribute(QtFlagEnumPropertyManager *manager)
{
    using M = QtFlagEnumPropertyManager;
    return qtAttribute(QStringLiteral("itemBits"), manager, &M::itemBits, &M::setItemBits);
}

QtVariantAttribute itemBitsAttribute(QtFlagIntPropertyManager *manager)
{
    using M = QtFlagIntPropertyManager;
    return qtAttribute(QStringLiteral("itemBits"), manager, &M::itemBits, &M::setItemBits);
}

// A flag row's value is a plain int holding all its bits.
void installFlags(QtVariantPropertyManager *variant)
{
    using M = QtFlagPropertyManager;
    auto *manager = new M(variant);
    QtVariantTypeBinding binding = qtValueBinding<M, int>(manager);
    binding.attributes = {
            flagNamesAttribute(manager),
            qtAttribute(QStringLiteral("trueText"), manager, &M::trueText, &M::setTrueText),
            qtAttribute(QStringLiteral("falseText"), manager, &M::falseText, &M::setFalseText)};
    variant->addTypeManager(QtVariantPropertyManager::flagTypeId(), binding);
    // Registering the flag manager's own bool manager with the bool binding makes its per-item
    // sub-rows variant rows too, so the editor factory gives each a check box.
    variant->addSubRowManager(
            QMetaType::Bool,
            QtVariantPropertyManager::boolBinding(manager->subBoolPropertyManager()));
}

void installFlagEnums(QtVariantPropertyManager *variant)
{
    using M = QtFlagEnumPropertyManager;
    auto *manager = new M(variant);
    QtVariantTypeBinding binding = qtValueBinding<M, int>(manager);
    binding.attributes = {flagNamesAttribute(manager), itemBitsAttribute(manager),
                          qtAttribute(QStringLiteral("itemEnumNames"), manager, &M::itemEnumNames,
                                      &M::setItemEnumNames)};
    variant->addTypeManager(QtVariantPropertyManager::flagEnumTypeId(), binding);
    // Each item of a flag enumeration is an enum sub-row, so it gets the same combo box as any
    // enum row.
    variant->addSubRowManager(
            QtVariantPropertyManager::enumTypeId(),
            QtVariantPropertyManager::enumBinding(manager->subEnumPropertyManager()));
}

void installFlagInts(QtVariantPropertyManager *variant)
{
    using M = QtFlagIntPropertyManager;
    auto *manager = new M(variant);
    QtVariantTypeBinding binding = qtValueBinding<M, int>(manager);
    binding.attributes = {
            flagNamesAttribute(manager),
            itemBitsAttribute(manager),
            qtAttribute(QStringLiteral("minimum"), manager, &M::minimum, &M::setMinimum),
            qtAttribute(QStringLiteral("maximum"), manager, &M::maximum, &M::setMaximum),
            qtAttribute(QStringLiteral("singleStep"), manager, &M::singleStep, &M::setSingleStep),
            qtAttribute(QStringLiteral("base"), manager, &M::base, &M::setBase)};
    variant->addTypeManager(QtVariantPropertyManager::flagIntTypeId(), binding);
    // Each field of a flag integer is an int sub-row, edited with a spin box.
    variant->addSubRowManager(
            QMetaType::Int, QtVariantPropertyManager::intBinding(manager->subIntPropertyManager()));
}

// Builds a new manager of each flag kind for the given variant manager, so no manager is shared
// between variant managers.
void installFlagTypes(QtVariantPropertyManager *variant)
{
    installFlags(variant);
    installFlagEnums(variant);
    installFlagInts(variant);
}

// Registered when the library is loaded, before any caller can make a
// variant manager, so that every manager offers the three types.
struct RegisterAtLoad
{
    RegisterAtLoad() { QtAbstractFlagPropertyManager::registerVariantTypes(); }
};
// A namespace-scope constant, so its constructor runs during static initialisation of this
// library.
const RegisterAtLoad s_registerAtLoad;

} // namespace

void QtAbstractFlagPropertyManager::registerVariantTypes()
{
    // Records installFlagTypes rather than calling it; the installer then runs for each variant
    // manager made afterwards.
    qtRegisterVariantTypeInstaller(&installFlagTypes);
}

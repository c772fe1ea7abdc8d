#pragma once
// Every control carries its documented name as its objectName too, for tests and UI automation.
#include <QString>

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

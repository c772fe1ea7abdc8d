#pragma once
#include "app/controls/NameList.h"

// The remote folder list and the pending list.
class TListBox : public NameList {
    Q_OBJECT

public:
    using NameList::NameList;
};

#pragma once
// While one lives a batch or folder walk runs. However the outermost one ends (a failure reply,
// an engine refusal, a socket error, a bad number), the pending list and FolderStack are emptied,
// so the next command never offers the names of one that stopped, the next batch asks about
// files that are there again, and the transfer queue, which moves its files as they come, may end.
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "app/controls/TListBox.h"

class BatchScope {
public:
    explicit BatchScope(TForm1& form) : form_(form)
    {
        if (form_.batchDepth_++ == 0)
            form_.batchStartedForQueue();
    }
    ~BatchScope()
    {
        if (--form_.batchDepth_ > 0)
            return;
        form_.ListBox3->clear();
        form_.FolderStack.clear();
        if (Form3)
            Form3->forgetAnswer();
        form_.batchEndedForQueue();
    }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

private:
    TForm1& form_;
};

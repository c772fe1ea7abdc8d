#pragma once
// An address in quick connect's fields: the host box takes its host, and the port, folder,
// login and encryption boxes what it names besides; what it leaves out stays as it was.
#include "engine/FtpAddress.h"

#include <QString>

#include <optional>

class TForm2;

void fillFromAddress(TForm2& form, const FtpAddress& address);

// The address as typed (ftps:// and ftpes:// too); none for a refused one, the error box
// having said why.
std::optional<FtpAddress> addressOrError(const QString& text);

#pragma once
// The layer's strings are UTF-8 bytes; Qt's are QStrings. The conversion happens only here.

#include <QByteArray>
#include <QString>

namespace ui {

inline QString ToQString(const char* s) { return QString::fromUtf8(s ? s : ""); }
inline QByteArray ToBytes(const QString& s) { return s.toUtf8(); }

}  // namespace ui

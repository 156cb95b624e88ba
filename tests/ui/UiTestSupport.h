// Shared by the window tests: readable failure output for Qt values.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <ostream>

inline void PrintTo(const QColor& color, std::ostream* out) {
  *out << color.name().toStdString();
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

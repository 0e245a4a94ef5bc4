// Build-time helper: writes the application icon as PNG files for the desktop's icon theme.
//
// Usage: quorrel-xpm-to-png OUTPUT-DIR SIZE ...
// Each SIZE gets OUTPUT-DIR/SIZExSIZE/apps/quorrel.png. A size that has a drawn image is written
// as drawn; a larger size is the largest drawn image that divides it, enlarged by whole pixels
// (every source pixel becomes a square block), so the pixel art stays sharp.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <optional>

#include "app/icons/quorrel_16.xpm"
#include "app/icons/quorrel_32.xpm"

namespace {

struct DrawnImage {
  int size;
  const char* const* xpm;
};

// Largest first, so the first divisor found is the one that needs the least enlarging.
constexpr DrawnImage kDrawnImages[] = {{32, quorrel_32_xpm}, {16, quorrel_16_xpm}};

std::optional<int> ParseSize(const char* text) {
  bool ok = false;
  const int size = QString::fromLocal8Bit(text).toInt(&ok);
  if (!ok || size < 1 || size > 1024) return std::nullopt;
  return size;
}

QImage RenderAt(int size) {
  for (const DrawnImage& drawn : kDrawnImages) {
    if (size % drawn.size != 0) continue;
    const QImage image(drawn.xpm);
    if (image.isNull() || image.width() != drawn.size || image.height() != drawn.size) return {};
    if (size == drawn.size) return image;
    return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return {};
}

bool WritePng(const QString& outputDir, int size) {
  const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(size);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "quorrel-xpm-to-png: cannot create %s\n", qPrintable(dir));
    return false;
  }
  const QImage image = RenderAt(size);
  if (image.isNull()) {
    std::fprintf(stderr, "quorrel-xpm-to-png: no drawn image fits %dx%d\n", size, size);
    return false;
  }
  const QString file = dir + QStringLiteral("/quorrel.png");
  if (!image.save(file, "PNG")) {
    std::fprintf(stderr, "quorrel-xpm-to-png: cannot write %s\n", qPrintable(file));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: quorrel-xpm-to-png OUTPUT-DIR SIZE ...\n", stderr);
    return 2;
  }
  const QString outputDir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::optional<int> size = ParseSize(argv[i]);
    if (!size) {
      std::fprintf(stderr, "quorrel-xpm-to-png: not a size: %s\n", argv[i]);
      return 2;
    }
    if (!WritePng(outputDir, *size)) return 1;
  }
  return 0;
}

// Build tool: writes the full-colour images of the application's icon as
// PNG files in the layout of the hicolor icon theme, for installation:
//   export-icons DIR  ->  DIR/48x48/apps/iopanel.png, DIR/32x32/..., DIR/16x16/...

#include "PanelIcon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 32, 48}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = folder + QStringLiteral("/iopanel.png");
        const QImage image = DrawPanelIcon({size, 24});
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
    }
    return 0;
}

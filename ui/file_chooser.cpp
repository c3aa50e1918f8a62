/*
 * Routes each file or folder request to one place: the installed responder if there is one,
 * otherwise a logged cancel on the offscreen platform, otherwise a QFileDialog. The public
 * functions only build the request. The save path gets the default extension after the choice, so
 * the rule applies to a responder's answer too.
 */
#include "ui/file_chooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtDebug>

namespace qvui {

namespace {

QString choose(const FileChooserRequest& r) {
    if (const auto responder = FileChooserResponder::current()) return responder(r);
    // Without this, a modal dialog on a platform with no user would wait forever.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        qWarning().noquote() << "file chooser without a responder on the offscreen platform, cancelled:" << r.caption;
        return {};
    }
    switch (r.kind) {
    case FileChoice::OpenFile: return QFileDialog::getOpenFileName(r.owner, r.caption, r.directory, r.filter);
    case FileChoice::SaveFile: {
        // The dialog's own form, so that it offers the default extension as it names the file.
        QFileDialog dialog(r.owner, r.caption, r.directory, r.filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(r.defaultSuffix);
        // A cancelled dialog, or one with no selection, gives the empty path that means cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().front();
    }
    case FileChoice::Folder: return QFileDialog::getExistingDirectory(r.owner, r.caption, r.directory);
    }
    return {};
}

} // namespace

QString chooseOpenFile(QWidget* owner, const QString& caption, const QString& directory, const QString& filter) {
    return choose({FileChoice::OpenFile, owner, caption, directory, filter, {}});
}

QString withDefaultSuffix(const QString& path, const QString& suffix) {
    // QFileInfo's suffix looks only at the file name: "/logs.d/dump1" has none and becomes
    // "/logs.d/dump1.log", while "dump1.txt" is kept. Empty paths stay empty so that a cancel
    // stays a cancel.
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + u'.' + suffix;
}

QString chooseSaveFile(QWidget* owner, const QString& caption, const QString& directory, const QString& filter,
                       const QString& defaultSuffix) {
    return withDefaultSuffix(choose({FileChoice::SaveFile, owner, caption, directory, filter, defaultSuffix}),
                             defaultSuffix);
}

QString chooseFolder(QWidget* owner, const QString& caption, const QString& directory) {
    return choose({FileChoice::Folder, owner, caption, directory, {}, {}});
}

} // namespace qvui

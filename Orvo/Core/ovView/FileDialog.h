// The open and save file dialogs, the dialog that reads an image file and
// the dialog that chooses a folder.
#pragma once

#include "ovUtils/xstring.h"

namespace orvo {

class MagickImage;

// The state of one file dialog, shown by the window toolkit's own dialog.
class FileDialog {
 public:
  // An open dialog, no title or default extension, with the single filter
  // "All Files (*.*)" and an empty file name.
  FileDialog();

  // Open (true) or save.
  void SetOpenMode(bool open) { open_ = open; }
  // The extension added to a chosen name that has none and names no file
  // (without the dot).
  void SetDefaultExtension(const xstring& extension) { defaultExtension_ = extension; }
  void SetTitle(const xstring& title) { title_ = title; }
  // The file the dialog starts on (its folder and its name), UTF-8.
  void SetInitialPath(const xstring& path) { path_ = path; }
  // The filter as texts separated by vertical bars, alternately a name and a
  // pattern (several patterns separated by ';'), ended by two bars:
  // "Image Files|*.png;*.jpg|All Files (*.*)|*.*||".
  void SetFilter(const xstring& filter);

  // Shows the dialog, modal over the active window: 1 when a file was
  // chosen, 2 otherwise. The object-space lock is released meanwhile
  // (ModalScope.h).
  int ShowModal();
  // The chosen file (or the initial path), UTF-8.
  const xstring& GetPath() const { return path_; }

 private:
  bool open_ = true;
  xstring defaultExtension_;
  xstring title_;
  xstring filter_;  // the toolkit's form: name|pattern|...|name|pattern
  xstring path_;
};

// Lets the user choose an image file, starting on `path` when it isn't
// empty, and reads it into the image under the busy cursor. False when the
// dialog is cancelled (path unchanged) or the file can't be read as an image
// (path becomes the chosen file; a message box "Error loading image" tells
// the reason). The object-space lock is released meanwhile (ModalScope.h).
bool ShowOpenImageDialog(MagickImage& image, xstring& path);

// Lets the user choose an existing folder with the toolkit's directory
// dialog (no parent), titled `message` and starting in `folder`. True when
// one was chosen: `folder` becomes it (UTF-8); false, `folder` unchanged,
// otherwise. The object-space lock is released meanwhile (ModalScope.h).
bool ShowDirDialog(const xstring& message, xstring& folder);

}  // namespace orvo

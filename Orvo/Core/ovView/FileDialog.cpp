#include "ovView/FileDialog.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "ovImage/MagickImage.h"
#include "ovUtils/Exceptions.h"
#include "ovView/Clipboard.h"
#include "ovView/ModalScope.h"

namespace orvo {
namespace {

constexpr const char* kImageFilter =
    "Image Files|*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.tif;*.tiff;*.ico;*.gif;*.png|Bitmap Files "
    "(*.bmp)|*.bmp|jpeg Files (*.jpg,*.jpeg,*.jpe,*.jfif)|*.jpg;*.jpeg;*.jpe;*.jfif|tiff Files "
    "(*.tif,*.tiff)|*.tif;*.tiff|gif Files (*.gif)|*.gif|ico Files (*.ico)|*.ico|png Files "
    "(*.png)|*.png|All Files (*.*)|*.*||";

wxString ToWx(const xstring& s) { return wxString::FromUTF8(s.Data(), static_cast<size_t>(s.Length())); }

}  // namespace

FileDialog::FileDialog() { SetFilter(xstring("All Files (*.*)|*.*||")); }

void FileDialog::SetFilter(const xstring& filter) {
  // The toolkit takes the pairs without the empty pair that ends them.
  ssize32 n = filter.Length();
  while (n > 0 && filter[n - 1] == '|') --n;
  filter_.Assign(filter.Data(), n);
}

int FileDialog::ShowModal() {
  const wxString path = ToWx(path_);
  wxString folder, name;
  if (!path.empty()) {
    const wxFileName file(path);
    folder = file.GetPath();
    name = file.GetFullName();
  }
  // Only the styles of the mode: another one is a toolkit assertion.
  const long style = open_ ? wxFD_OPEN : wxFD_SAVE;
  const ModalScope modal;
  wxFileDialog dialog(wxGetActiveWindow(), title_.Length() == 0 ? wxString(wxFileSelectorPromptStr) : ToWx(title_),
                      folder, name, ToWx(filter_), style);
  if (dialog.ShowModal() != wxID_OK) return 2;
  // A name typed without an extension gets the default one, unless a file
  // of that very name exists (names without extensions are common here).
  wxFileName chosen(dialog.GetPath());
  if (!chosen.HasExt() && defaultExtension_.Length() != 0 && !chosen.Exists())
    chosen.SetExt(ToWx(defaultExtension_));
  WxStringToXstring(path_, chosen.GetFullPath());
  return 1;
}

bool ShowOpenImageDialog(MagickImage& image, xstring& path) {
  // Around the dialog, the reading and the message box.
  const ModalScope modal;
  FileDialog dialog;
  dialog.SetDefaultExtension(xstring("jpg"));
  if (path.Length() != 0) dialog.SetInitialPath(path);
  dialog.SetFilter(xstring(kImageFilter));
  if (dialog.ShowModal() != 1) return false;
  path = dialog.GetPath();
  try {
    wxBusyCursor busy;
    ReadImageFromFile(image, path);  // traces a failure
    return true;
  } catch (const MagickException& e) {
    const xstring text = ExceptionText(e);
    wxMessageBox(wxString("Error : ") + ToWx(text), "Error loading image", wxOK | wxICON_ERROR);
  }
  return false;
}

bool ShowDirDialog(const xstring& message, xstring& folder) {
  const ModalScope modal;
  wxDirDialog dialog(nullptr, ToWx(message), ToWx(folder), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  WxStringToXstring(folder, dialog.GetPath());
  return true;
}

}  // namespace orvo

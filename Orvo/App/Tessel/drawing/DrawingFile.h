// The drawing clipboard file: a whole canvas (its Window, Size, IsMutable
// and elements in order) copied through one file from one canvas to
// another, here or on any machine that reads the same file.
//
// The file is a checksummed buffer file (BufferFile.h) whose payload is
// Window (4 float64), Size (2 float64), IsMutable (a byte), the int32 count
// of element records, then the records: "L" and a line in its stored form
// (the compact schema row, then its fields as that row holds them), or "P"
// and a path: its transform (5 float64), its stroke in the long form, its
// fill (a byte and 4 float32), the int32 vertex count and each vertex in its
// stored form (compact row, Type, Pos, Trail, Lead, Kind). Numbers are
// little-endian.
#pragma once

#include <cstddef>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class MDrawingCanvas;

// Traces "Exporting to ..." and writes the canvas to the file (made or
// truncated); false, with a second trace line that names the file and the
// reason, when the file cannot be written (a missing folder is not made
// here: the drawing's Ctrl+C makes its own); `why`, when given, takes the
// reason. A null element or vertex reference raises DerefNullPrefException;
// the canvas is never changed.
bool ExportDrawingToFile(MDrawingCanvas& canvas, const xstring& path, xstring* why = nullptr);

// Replaces the canvas's Window, Size, IsMutable and elements by the file's,
// as recorded writes of the current batch. The whole payload is read and
// checked first: a file that cannot be read or fails its checksum traces
// "*** Cannot open file <path>", one whose payload is damaged (a count
// beyond its bytes, a tag other than "L" or "P", a line row the module does
// not have, a record cut short) traces "*** Error reading <path> : <why>";
// both answer false and leave the canvas as it was. Lines become paths.
bool ImportDrawingFromFile(MDrawingCanvas& canvas, const xstring& path);

// The payload step of the import: reads and checks the whole payload, then
// applies it to the canvas. A damaged payload raises an IException (a
// DeserialisationException or an EndOfStreamException) before anything
// changes.
void ApplyDrawingPayload(MDrawingCanvas& canvas, const octet* payload, size_t size);

}  // namespace orvo

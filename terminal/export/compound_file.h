// The compound file (OLE2 structured storage, version 3, 512-byte sectors) that holds an
// Excel 97 workbook: a root storage with one stream.
#pragma once

#include <QByteArray>
#include <QString>

namespace terminal {

// The bytes of a compound file whose root holds one stream named stream_name (at most 31
// characters). A stream shorter than 4096 bytes is padded with zero bytes to that size,
// so it lives in regular sectors and no mini stream is needed; readers of a workbook
// stop at its last end record. Streams of any size up to 2 GB are laid out, with
// extension sectors for the allocation table when it outgrows the header.
QByteArray compound_file_with_stream(const QString& stream_name, QByteArray stream);

}  // namespace terminal

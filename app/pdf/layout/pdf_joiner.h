#pragma once

#include <QByteArray>
#include <vector>

class QIODevice;

namespace pdf {

// Joins PDFs as QPdfWriter writes them (one cross-reference table, a flat page tree) into one:
// the first part as it is, then an incremental update of it that adds the pages of the other
// parts after its own, in order. Their objects are renumbered and copied, streams as they are;
// their catalogs and information dictionaries are dropped. Throws PdfError, before anything is
// written, on a part of another shape, so that the caller can paint the document in one piece
// instead; and when `out` refuses the bytes.
class PdfJoiner {
public:
    static void join(const std::vector<QByteArray>& parts, QIODevice& out);
};

} // namespace pdf

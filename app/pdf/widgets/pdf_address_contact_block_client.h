#pragma once

#include "kv_client.h"
#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_layout.h"

#include <QString>

// The client's title, name, address and numbers, 220 points wide, aligned to the right edge.
// Afrikaans texts when `language` is exactly "afrikaans", English otherwise.
class PDFAddressContactBlockClient {
public:
    PDFAddressContactBlockClient(QString language, KVClient client, pdf::FontFace boldFont, pdf::FontFace regularFont)
        : language(std::move(language)), client(std::move(client)), boldFont(std::move(boldFont)),
          regularFont(std::move(regularFont))
    {
    }
    pdf::NodePtr build() const;

    const QString language;
    const KVClient client;
    const pdf::FontFace boldFont;
    const pdf::FontFace regularFont;
};

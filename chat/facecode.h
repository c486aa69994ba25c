#pragma once

#include <QString>

#include "facenames.h"

// Emoticons travel in message text as their code, "[" + name + "]", and are shown as the compiled-in
// picture ":/Face/" + code.

// Turns an emoticon picture name (":/Face/[大笑]") into its code ("[大笑]"), in place; empty when the
// name holds no "]" after its first "[".
void faceCodeFromImageName(QString& name);

// Turns every emoticon code of `text` whose picture exists into an image tag, in place; anything else,
// stray brackets included, stays as typed.
void replaceFaceCodes(QString& text);

// Replaces `path`, in place, by the rich-text tag that shows that picture.
void makeImageTag(QString& path);

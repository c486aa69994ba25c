#pragma once

#include <QString>

#include <cstddef>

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

// The emoticon names in the picker's grid order (also its button id order); the code is "[" + name + "]".
extern const char* const kFaceNames[];
constexpr std::size_t kFaceCount = 124;

#pragma once

// A runtime folder for Qt when the session names none: root in a shell from
// su or sudo has no XDG_RUNTIME_DIR, and Qt then warns at every start before
// making one itself. The panel makes it first, private to the user, and
// names it in XDG_RUNTIME_DIR, where Qt finds it without a word.

// Leaves a set XDG_RUNTIME_DIR as it is. Otherwise names
// <temporary folder>/iopanel-runtime-<uid>: made when missing; there
// already, it must be a folder of the user's own, not a link, and is made
// 0700 as Qt wants it. One that is not so is not named, and Qt says why.
void ProvideRuntimeFolder();

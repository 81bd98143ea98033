// Compiles nothing: the target exists to make the precompiled header its users share.

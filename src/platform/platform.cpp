// Placeholder unit so the library always has a source; the facilities live in their own files.
namespace tessary::platform {}

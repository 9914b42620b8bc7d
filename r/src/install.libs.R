# Installs the package's shared object into libs, as R would, and the two
# module files into modules beside it (modules/<arch> for a sub-architecture,
# as libs/<arch>): the only place the package binds them from. They are not
# R's shared objects, so they stay out of libs.
libs <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
modules <- file.path(R_PACKAGE_DIR, paste0("modules", R_ARCH))
for (directory in c(libs, modules)) dir.create(directory, recursive = TRUE, showWarnings = FALSE)
installed <- c(file.copy(paste0("pelo", SHLIB_EXT), libs, overwrite = TRUE),
               file.copy(paste0(c("pelomane", "pelocrim"), ".so"), modules, overwrite = TRUE))
if (!all(installed)) stop("the shared objects could not be installed")
# The symbol tables of the objects, which R keeps beside its shared objects.
if (file.exists("symbols.rds")) file.copy("symbols.rds", libs, overwrite = TRUE)
if (!WINDOWS) {
  Sys.chmod(file.path(libs, paste0("pelo", SHLIB_EXT)), "755")
  Sys.chmod(file.path(modules, paste0(c("pelomane", "pelocrim"), ".so")), "755")
}
# R's default compiler flags carry debug information (-g), which makes the
# package's shared object many times its size; it is installed without it
# unless the install asks to keep it (PELO_KEEP_DEBUG_INFO=true). The module
# files are built with the flags of the build the package comes from, and
# stay as they are built.
if (!WINDOWS && !isTRUE(as.logical(Sys.getenv("PELO_KEEP_DEBUG_INFO", "false")))) {
  strip <- Sys.which("strip")
  if (nzchar(strip)) {
    status <- system2(strip, c("-S", shQuote(file.path(libs, paste0("pelo", SHLIB_EXT)))))
    if (status != 0) warning("strip -S of the package's shared object failed; it keeps its debug information")
  }
}

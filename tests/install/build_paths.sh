# Sourced by the install checks: fails unless no file or link under TREE holds
# a path of the build tree BUILD (as given, or with its links resolved).
#   no_build_paths TREE BUILD
no_build_paths() {
  local tree=$1 build=$2 real held
  real=$(realpath "$build")
  held=$(grep -rlF -e "$build" -e "$real" "$tree" || true)
  [ -z "$held" ] || fail "files hold the build tree's path $real: $held"
  held=$(find "$tree" -type l \( -lname "*$real*" -o -lname "*$build*" \) -print)
  [ -z "$held" ] || fail "links lead into the build tree: $held"
}

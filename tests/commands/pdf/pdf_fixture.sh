# Sourced by the PDF command tests after tests/harness/lib.sh: the page
# fixture (two workspaces with vaults), the PDF fixtures of the build, and
# the one-session helpers.
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
F="$QV_BUILD_DIR/fixtures/pdf"
[ -e "$F/.made" ] || { echo "the PDF fixtures are not built" >&2; exit 1; }
V2="$QV_T/vault2"

source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

"""The file names of the three client packages, in the order of the window's markers: the one table that the
package builder, its check and the build's list of outputs read. Run as a script, prints them separated by
";" (a CMake list)."""

PACKAGE_NAMES = ("Cliente.zip", "Cliente2.zip", "Cliente3.zip")

if __name__ == "__main__":
    print(";".join(PACKAGE_NAMES), end="")

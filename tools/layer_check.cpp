// Built once for each logic library, linked whole against only the libraries
// beneath it: a call up the layers leaves an undefined name and stops the build.
int main() { return 0; }

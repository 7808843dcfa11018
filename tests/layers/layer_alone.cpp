// Linked with the whole of one layer's library and only the layers below it:
// the link fails if any code of that layer calls a function of a layer above.
int main() {
    return 0;
}

// Placeholder so that the library target has a source until real ones land; delete it then.

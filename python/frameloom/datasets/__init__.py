"""frameloom's sample data sets."""

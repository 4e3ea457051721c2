"""Views of the interface: output, export, loading and sample data."""
